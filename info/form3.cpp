#include "info/form3.h"

#include "app/form1.h"
#include "app/messages.h"
#include "info/layout.h"
#include "platform/ui/richtextbox.h"

#include <QPushButton>

namespace conwav {

Form3::Form3(Form1& main, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
{
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Aide"));
    setWindowIcon(info::twoSizes(QStringLiteral("open-book")));
    info::setBackground(this, QColor(64, 0, 64));
    // Where the client area sits until loading centres the window.
    setGeometry(ui::twipsRect(this, 4320, 1920, 6630, 8445));

    RichTextBox1 = new ui::RichTextBox(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setFont(ui::serifFont(8.25));
    info::setBackground(RichTextBox1, QColor(192, 192, 192));
    RichTextBox1->setAccessibleName(QStringLiteral("Aide"));
    ui::placeTwips(RichTextBox1, 120, 120, 6375, 7335);

    Command1 = new QPushButton(QStringLiteral("O. K."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(ui::serifFont(17.25));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    Command1->setAccessibleName(QStringLiteral("Fermer l'aide"));
    ui::placeTwips(Command1, 2400, 7680, 1695, 615);

    setTabOrder(RichTextBox1, Command1);
    RichTextBox1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    // The outer frame is known once the window exists in the window system; centring needs it.
    winId();
    Form_Load();
}

void Form3::Form_Load()
{
    const info::Centre c = info::centred(m_main.screenTwips(), info::outerSizeTwips(this));
    m_top = c.top;
    m_left = c.left;
    info::moveTwips(this, c.left, c.top);
    // The folder text as it stands, joined with a backslash like every document path.
    RichTextBox1->setFileName(m_main.platform().programDir + names::HelpDocument);
}

void Form3::Command1_Click()
{
    close();
}

// Loads the window only when it is not loaded; otherwise it comes to the front where the user
// left it, with the pane as it was.
void Form1::Command5_Click()
{
    if (!m_form3)
        m_form3 = new Form3(*this);
    m_form3->setWindowState(m_form3->windowState() & ~Qt::WindowMinimized);
    m_form3->show();
    m_form3->raise();
    m_form3->activateWindow();
}

} // namespace conwav
