#pragma once

// The main window. How data flows through the program:
//
//   drive table (platform/files) -> Drive1 -> lecteur and the track list File1
//   -> clicks copy track entries into the selection List1
//   -> qualite(): the combo texts and lecteur give the quality folder sourc
//   ("E:\Mono\8Bit\11025Hz\")
//   -> "&Evaluer" measures sourc + nomwav(entry) for each entry
//   -> "&Convertir" copies them to the output folder C:\Windows\Temp\ConWav (the user's temporary
//      folder), keeping the last output path in cible
//   -> "&Ecouter" plays cible through the hidden media control MMControl1, Timer1 moves the bar.
//
// The handlers below are the only place where the program's state lives; each is defined in the
// folder of its subsystem (selection/, extraction/, listening/, info/), the rest in app/.

#include "app/platform.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace conwav {

namespace ui {
class DriveListBox;
class FileListBox;
class Announcer;
class ListBox;
class MMControl;
class ProgressBar;
class RichTextBox;
} // namespace ui

class Form2;
class Form3;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its layout and runs the Load handler; the caller then shows it.
    explicit Form1(Platform platform, QWidget* parent = nullptr);
    ~Form1() override;

    // State fields, in this order; strings start empty, numbers at zero.
    QString lecteur;
    QString cible;
    std::int16_t dur = 0;
    float pas = 0;
    QString monster;
    QString H16bit;
    QString Herz;
    QString sourc;

    // Controls, named as in the layout.
    QGroupBox* Frame1;
    QComboBox* Combo1;
    QComboBox* Combo2;
    QComboBox* Combo3;
    ui::DriveListBox* Drive1;
    ui::FileListBox* File1;
    QPlainTextEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    ui::ListBox* List1;
    ui::ProgressBar* ProgressBar1;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command5;
    ui::MMControl* MMControl1;
    QLineEdit* Text3;
    QGroupBox* Frame2;
    ui::RichTextBox* RichTextBox1;
    QPushButton* Command6;
    QPushButton* Command7;
    QTimer* Timer1;

    // Start-up and shut-down (app/).
    void Form_Load();
    void Form_Unload(std::int16_t& cancel);
    void Command2_Click();
    // The reset (app/).
    void Command7_Click();

    // Track selection (selection/).
    void Drive1_Change();
    void File1_Click();
    void File1_DblClick();
    void List1_Click();
    void List1_DblClick();

    // Extraction (extraction/).
    void qualite();
    void Command1_Click();
    void Command6_Click();

    // Listening (listening/).
    void Command3_Click();
    void Timer1_Timer();

    // Information windows (info/).
    void Command4_Click();
    void Command5_Click();

    // The mouse pointer over the window: 0 the default pointer, 11 the hourglass.
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int shape);

    // The window's position and the screen, in twips, as start-up computed them.
    float Top() const { return m_top; }
    float Left() const { return m_left; }
    QSizeF screenTwips() const;
    QSizeF outerSizeTwips() const;
    // Places the window's outer frame at a position in twips.
    void moveTwips(float left, float top);

    // A file or folder dropped on the window, as a local path. A disc image, a sheet or a folder
    // is mapped to the first free letter from E: (or found on the letter it already has) and
    // chosen, as a drive named on the command line is; anything else is refused with its reason
    // in the drive list's tooltip and accessible description, and nothing is mapped.
    void openDropped(const QString& path);

    // Tells a screen reader a text without moving the focus. Every text a handler puts on the
    // status line is announced so; the selection's changes are announced with texts of their own.
    void announce(const QString& text);
    // The last text announced, as a screen reader heard it.
    QString announced() const;

    const Platform& platform() const { return m_platform; }
    // The information windows while they are loaded, else null.
    Form2* aboutWindow() const;
    Form3* helpWindow() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files dragged over any part of the window, the text boxes included, are the window's.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BusyScope;
    void buildLayout();
    void connectEvents();
    // Each slot of the window runs inside this last-resort guard: a failure that its handler did
    // not expect (memory exhausted, a library's own exception) ends the handler, not the program;
    // it is logged, and the status line says the action was cut short.
    template <typename... Args>
    auto lastResortGuard(const char* name, void (Form1::*handler)(Args...))
    {
        return [this, name, handler](Args... args) {
            try {
                (this->*handler)(args...);
            } catch (...) {
                lastResort(name);
            }
        };
    }
    void lastResort(const char* name) noexcept;
    // What the end of a playback does: the timer and the sound stop, the bar shows barValue, and
    // "&Evaluer" and "&Convertir" come back.
    void endOfPlayback(float barValue);
    void chooseStartDrive();
    // Says on standard error (or the platform's explain) why a drive ("E:") is refused.
    void explainRefusal(const QString& drive, const QString& reason) const;
    // Writes a line of French on standard error (or gives it to the platform's explain).
    void explain(const QString& line) const;

    Platform m_platform;
    ui::Announcer* m_announcer = nullptr;
    int m_mousePointer = 0;
    float m_top = 0;
    float m_left = 0;
    bool m_busy = false;
    bool m_closeHeld = false;
    QPointer<Form2> m_form2;
    QPointer<Form3> m_form3;
    // The selection's entries when the estimate last ran, and their WAV names: an estimate
    // repeated on the same selection does not work the names out again.
    QStringList m_estimatedEntries;
    std::vector<std::optional<QString>> m_estimatedNames;
};

// Held by a handler that runs long (the estimate, the conversion). While it lives, the window
// stays painted through keepPainted(), but no click, key or timer event of the program is handled;
// a request to close the window is held and carried out when the scope ends, so no copy is ever
// cut off half-way.
class BusyScope {
public:
    explicit BusyScope(Form1& form);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // Repaints the status line now (the progress bar is painted as it changes), and lets the
    // window system's own events (exposure, pointer shape) through.
    void keepPainted();

private:
    Form1& m_form;
    bool m_outer;
};

} // namespace conwav
