#pragma once

#include <QWidget>

class QPushButton;

namespace conwav {

class Form1;

namespace ui {
class RichTextBox;
}

// The Help window: the help pane showing the help document, and a button that closes it.
class Form3 : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its layout and runs the Load handler; the caller then shows it.
    explicit Form3(Form1& main, QWidget* parent = nullptr);

    ui::RichTextBox* RichTextBox1;
    // "O. K."
    QPushButton* Command1;

    // Centres the window, then hands the help pane the help document's path.
    void Form_Load();
    // Unloads the window.
    void Command1_Click();

    // The position that loading gave the outer frame, in twips.
    float Top() const { return m_top; }
    float Left() const { return m_left; }

private:
    Form1& m_main;
    float m_top = 0;
    float m_left = 0;
};

} // namespace conwav
