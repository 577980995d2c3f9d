#include "info/form2.h"

#include "app/form1.h"
#include "info/layout.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace conwav {

namespace {
QAccessibleInterface* aboutFactory(const QString& className, QObject* object);
}

Form2::Form2(Form1& main, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
    , m_lastActive(QGuiApplication::focusWindow())
{
    setObjectName(QStringLiteral("Form2"));
    static const bool accessible = [] {
        QAccessible::installFactory(aboutFactory);
        return true;
    }();
    Q_UNUSED(accessible);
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

namespace {

// "https://example.org/conwav" is shown as "example.org/conwav": the window is narrow.
QString withoutScheme(const QString& address)
{
    for (const QString& scheme : { QStringLiteral("https://"), QStringLiteral("http://") }) {
        if (address.startsWith(scheme))
            return address.mid(scheme.size());
    }
    return address;
}

} // namespace

QStringList Form2::block()
{
    return {
        QString(),
        QStringLiteral("   © %1 conwav").arg(QStringLiteral(CONWAV_YEAR)),
        QStringLiteral("      ") + withoutScheme(QString::fromUtf8(CONWAV_HOMEPAGE)),
        QStringLiteral("          ") + withoutScheme(QString::fromUtf8(CONWAV_CONTACT)),
    };
}

QString Form2::fitLine(const QString& line, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    qsizetype indent = 0;
    while (indent < line.size() && line.at(indent) == u' ')
        ++indent;
    const QString spaces = line.left(indent);
    const int room = std::max(0, width - metrics.horizontalAdvance(spaces));
    // elidedText() measures as the painter draws, so a cut line fits whatever kerning does.
    return spaces + metrics.elidedText(line.mid(indent), Qt::ElideRight, room);
}

int Form2::lineCount() const
{
    return int(std::count_if(m_printed.begin(), m_printed.end(),
        [](const PrintedLine& l) { return !l.text.isEmpty(); }));
}

const Form2::PrintedLine* Form2::line(int index) const
{
    for (const PrintedLine& l : m_printed) {
        if (l.text.isEmpty())
            continue;
        if (index-- == 0)
            return &l;
    }
    return nullptr;
}

namespace {

// A printed line, for a screen reader: static text whose name is the whole line.
class PrintedLineAccessible : public QAccessibleInterface {
public:
    PrintedLineAccessible(Form2* window, int index)
        : m_window(window)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_window && m_window->line(m_index); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_window ? QAccessible::queryAccessibleInterface(m_window.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QString text(QAccessible::Text t) const override
    {
        const Form2::PrintedLine* l = isValid() ? m_window->line(m_index) : nullptr;
        return l && t == QAccessible::Name ? l->full.trimmed() : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const Form2::PrintedLine* l = isValid() ? m_window->line(m_index) : nullptr;
        if (!l)
            return QRect();
        const QRect local(0, l->y, m_window->fontMetrics().horizontalAdvance(l->text),
            std::min(m_window->lineHeight(), l->visibleHeight - l->y));
        return QRect(m_window->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        if (!isValid())
            s.invalid = true;
        return s;
    }

private:
    QPointer<Form2> m_window;
    int m_index;
};

// The About window: its printed lines, top to bottom, then its button.
class AboutAccessible : public QAccessibleWidget {
public:
    explicit AboutAccessible(Form2* window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }
    ~AboutAccessible() override
    {
        for (const QAccessible::Id id : m_lines)
            QAccessible::deleteAccessibleInterface(id);
    }

    Form2* about() const { return static_cast<Form2*>(widget()); }

    int childCount() const override
    {
        return about()->lineCount() + QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        const int lines = about()->lineCount();
        if (index < 0)
            return nullptr;
        if (index >= lines)
            return QAccessibleWidget::child(index - lines);
        while (int(m_lines.size()) <= index) {
            m_lines.push_back(QAccessible::registerAccessibleInterface(
                new PrintedLineAccessible(about(), int(m_lines.size()))));
        }
        return QAccessible::accessibleInterface(m_lines.at(size_t(index)));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (QAccessible::accessibleInterface(m_lines.at(i)) == child)
                return int(i);
        }
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : about()->lineCount() + widgetIndex;
    }

private:
    mutable std::vector<QAccessible::Id> m_lines;
};

QAccessibleInterface* aboutFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(Form2::staticMetaObject.className()) && object)
        return new AboutAccessible(static_cast<Form2*>(object));
    return nullptr;
}

} // namespace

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
    QStringList heard;
    for (const QString& line : block()) {
        print(line);
        if (!line.trimmed().isEmpty())
            heard.append(line.trimmed());
    }
    // A screen reader says the window and its button as it opens, not lines printed on it: the
    // lines are told as well.
    m_main.announce(heard.join(u'\n'));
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
    if (m_currentY < height()) {
        m_printed.push_back({ fitLine(line, fontMetrics(), width()), m_currentY, height(), line });
        if (!line.isEmpty()) {
            // The screen reader learns of the new line, which is its window's child.
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(this);
            if (QAccessibleInterface* added = window->child(lineCount() - 1)) {
                QAccessibleEvent created(added, QAccessible::ObjectCreated);
                QAccessible::updateAccessibility(&created);
            }
        }
    }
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
