#include "info/form2.h"

#include "app/form1.h"
#include "info/layout.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace conwav {

Form2::Form2(Form1& main, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
    , m_lastActive(QGuiApplication::focusWindow())
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("A Propos"));
    setWindowIcon(info::twoSizes(QStringLiteral("eye")));
    info::setBackground(this, QColor(0, 128, 0));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(255, 255, 0));
    setPalette(p);
    setFont(ui::serifFont(12));
    // Where the client area sits until the first activation centres the window.
    setGeometry(ui::twipsRect(this, 3360, 2565, 3315, 2025));

    Command1 = new QPushButton(QStringLiteral("O .K."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(ui::serifFont(15));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    Command1->setAccessibleName(QStringLiteral("Fermer la fenêtre A propos"));
    ui::placeTwips(Command1, 960, 1320, 1455, 495);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    // Activation is told apart from the program merely getting the focus back: it counts only
    // when the program's previously active window was another one of its windows.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Form2::programFocusChanged);
}

QStringList Form2::block()
{
    return {
        QString(),
        QStringLiteral("   © %1 conwav et ses contributeurs").arg(QStringLiteral(CONWAV_YEAR)),
        QStringLiteral("      ") + QString::fromUtf8(CONWAV_HOMEPAGE),
        QStringLiteral("          ") + QString::fromUtf8(CONWAV_CONTACT),
    };
}

void Form2::programFocusChanged(QWindow* window)
{
    if (!window)
        return; // another program took the focus
    const bool fromAnotherWindow = m_lastActive != window;
    m_lastActive = window;
    if (fromAnotherWindow && window == windowHandle())
        Form_Activate();
}

void Form2::Form_Activate()
{
    const info::Centre c = info::centred(m_main.screenTwips(), info::outerSizeTwips(this));
    m_top = c.top;
    m_left = c.left;
    info::moveTwips(this, c.left, c.top);
    for (const QString& line : block())
        print(line);
}

void Form2::Command1_Click()
{
    close();
}

int Form2::lineHeight() const
{
    return fontMetrics().height();
}

// Nothing clears the surface and nothing moves the print position back up: every activation
// prints below the previous block, and a line that starts below the client area is lost.
void Form2::print(const QString& line)
{
    if (m_currentY < height())
        m_printed.push_back({ line, m_currentY, height() });
    m_currentY += lineHeight();
    update();
}

// The printed lines are kept and drawn again whenever the window is repainted, so that a window
// that covered them does not wipe them out.
void Form2::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int ascent = fontMetrics().ascent();
    for (const PrintedLine& line : m_printed) {
        if (line.text.isEmpty())
            continue;
        painter.setClipRect(0, 0, width(), line.visibleHeight);
        painter.drawText(0, line.y + ascent, line.text);
    }
}

void Form1::Command4_Click()
{
    if (!m_form2)
        m_form2 = new Form2(*this);
    m_form2->setWindowState(m_form2->windowState() & ~Qt::WindowMinimized);
    m_form2->show();
    m_form2->raise();
    m_form2->activateWindow();
}

} // namespace conwav
