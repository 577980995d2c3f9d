#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

class QPushButton;
class QWindow;

namespace conwav {

class Form1;

// The About window. Each time it becomes the program's active window, coming from another window
// of the program, it centres itself and prints its four lines below whatever it printed before.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Form1& main, QWidget* parent = nullptr);

    // "O .K."
    QPushButton* Command1;

    // Centres the window and prints the block.
    void Form_Activate();
    // Unloads the window.
    void Command1_Click();

    // The block: an empty line, then the authorship, the home page and the contact (addresses
    // without their scheme), indented by 3, 6 and 10 spaces.
    static QStringList block();
    // A line as it is printed in a client area `width` pixels wide: its indentation kept, and
    // what would pass the right edge replaced by "…".
    static QString fitLine(const QString& line, const QFontMetrics& metrics, int width);

    // A printed line, at its print position in pixels from the top of the client area. It is
    // drawn no lower than the client area's height at the time it was printed, as it was cut
    // off then. `text` is what is drawn; `full` the line before it was fitted, which a screen
    // reader reads.
    struct PrintedLine {
        QString text;
        int y;
        int visibleHeight;
        QString full;
    };
    const std::vector<PrintedLine>& printedLines() const { return m_printed; }
    // The printed lines that hold text, in print order: what a screen reader reads.
    int lineCount() const;
    const PrintedLine* line(int index) const;
    // The print position, in pixels from the top of the client area.
    int CurrentY() const { return m_currentY; }
    int lineHeight() const;

    // The position that the last activation gave the outer frame, in twips.
    float Top() const { return m_top; }
    float Left() const { return m_left; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void programFocusChanged(QWindow* window);
    void print(const QString& line);

    Form1& m_main;
    // The window of the program that was active last; the program's focus going to another
    // program does not change it.
    QPointer<QWindow> m_lastActive;
    std::vector<PrintedLine> m_printed;
    int m_currentY = 0;
    float m_top = 0;
    float m_left = 0;
};

} // namespace conwav
