#include "app/form1.h"

#include "app/messages.h"
#include "extraction/rules.h"
#include "info/form2.h"
#include "info/form3.h"
#include "platform/disc/discvolume.h"
#include "platform/error.h"
#include "platform/files/drivediscovery.h"
#include "platform/files/filesystem.h"
#include "platform/printable.h"
#include "platform/ui/accessible.h"
#include "platform/ui/announcer.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/icons.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mmcontrol.h"
#include "platform/ui/progressbar.h"
#include "platform/ui/richtextbox.h"
#include "platform/ui/twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <exception>

// The window's own failures: a handler cut short by one it did not expect.
Q_LOGGING_CATEGORY(lcApp, "conwav.app", QtWarningMsg)

namespace conwav {

namespace {

// The toolkit's own control font, set explicitly so that it does not follow the window's font.
// Every property is its own, none taken from the window's font (which asks for a serif face):
// the controls then share the very font, and the face loaded for it, of the toolkit's own
// controls, such as a combo box's edit line as it is made.
QFont defaultFont(const QWidget* w)
{
    QFont f = QApplication::font(w);
    f.setItalic(false);
    f.setResolveMask(QFont::AllPropertiesResolved);
    return f;
}

void colours(QWidget* w, QColor background, QColor foreground)
{
    QPalette p = w->palette();
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        p.setColor(role, background);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(role, foreground);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Whether an entry is there, file or folder.
bool exists(const files::FileSystem& files, const QString& dosPath)
{
    try {
        files.resolve(dosPath);
        return true;
    } catch (const PlatformError&) {
        return false;
    }
}

// The toolkit's own colours, kept from following the black window around it.
void toolkitColours(QWidget* w)
{
    QPalette p = QApplication::palette(w);
    p.setResolveMask(~QPalette::ResolveMask(0));
    w->setPalette(p);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, double top,
    const QString& accessible)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(ui::serifFont(17.25));
    toolkitColours(b);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setAccessibleName(accessible);
    ui::placeTwips(b, 4200, top, 2175, 495);
    return b;
}

QComboBox* combo(QWidget* frame, const char* name, const QStringList& items, double left,
    QColor background, QColor foreground, const QString& accessible)
{
    auto* c = new QComboBox(frame);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // Typed text stays as typed: no completion, nothing added to the list.
    c->setCompleter(nullptr);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(0);
    // A text wider than its box shows its start, not its end, unless the user is typing in it.
    QObject::connect(c, &QComboBox::editTextChanged, c, [c] {
        if (!c->lineEdit()->hasFocus())
            c->lineEdit()->setCursorPosition(0);
    });
    c->setFont(ui::serifFont(15));
    colours(c, background, foreground);
    c->setAccessibleName(accessible);
    c->lineEdit()->setAccessibleName(accessible);
    ui::placeTwips(c, left, 600, 1695, 465);
    return c;
}

} // namespace

Form1::Form1(Platform platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(std::move(platform))
{
    setObjectName(QStringLiteral("Form1"));
    ui::installAccessibility();
    buildLayout();
    connectEvents();
    lastResortGuard("Form_Load", &Form1::Form_Load)();
    lastResortGuard("chooseStartDrive", &Form1::chooseStartDrive)();
}

Form1::~Form1()
{
    delete m_form2;
    delete m_form3;
}

void Form1::buildLayout()
{
    setWindowTitle(QStringLiteral("Conversion de CDAudio en Wav"));
    setWindowIcon(ui::compactDiscIcon());
    QPalette window = palette();
    window.setColor(QPalette::Window, QColor(0, 0, 0));
    window.setColor(QPalette::WindowText, QColor(64, 64, 64));
    setPalette(window);
    setAutoFillBackground(true);
    setFont(ui::serifFont(12));
    resize(ui::twipsSize(this, 10005, 9165));
    move(ui::twipsRect(this, 3660, 1815, 0, 0).topLeft());

    // A frame's title is measured as it is set: set after its font, it is measured once, in
    // the face it is drawn in, and the window's own size of the face is never loaded.
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(ui::serifFont(18));
    Frame1->setTitle(QStringLiteral("Options"));
    colours(Frame1, QColor(64, 64, 64), QColor(255, 255, 0));
    ui::placeTwips(Frame1, 120, 120, 6375, 1455);

    Combo1 = combo(Frame1, "Combo1", { rules::choice::Mono, rules::choice::Stereo }, 240,
        QColor(0, 0, 192), QColor(255, 0, 0), QStringLiteral("Canaux"));
    Combo2 = combo(Frame1, "Combo2", { rules::choice::Bits8, rules::choice::Bits16 }, 2280,
        QColor(255, 255, 255), QColor(0, 0, 192), QStringLiteral("Taille des échantillons"));
    Combo3 = combo(Frame1, "Combo3",
        { rules::choice::Hz11025, rules::choice::Hz22050, rules::choice::Hz44100 }, 4320,
        QColor(255, 0, 0), QColor(255, 255, 255), QStringLiteral("Fréquence d'échantillonnage"));

    Drive1 = new ui::DriveListBox(m_platform.files.get(), this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setFont(ui::serifFont(13.5));
    colours(Drive1, QColor(255, 192, 192), QColor(0, 0, 128));
    Drive1->setAccessibleName(QStringLiteral("Lecteurs"));
    ui::placeTwips(Drive1, 120, 1800, 1935, 435);

    File1 = new ui::FileListBox(m_platform.files.get(), this);
    File1->setObjectName(QStringLiteral("File1"));
    File1->setFont(defaultFont(File1));
    colours(File1, QColor(255, 255, 128), QColor(255, 0, 0));
    File1->setAccessibleName(QStringLiteral("Pistes du disque"));
    // Return and Space add the current track, as a click does.
    File1->setClickKeys({ Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space });
    ui::placeTwips(File1, 120, 2280, 1935, 6045);

    // A text box lays out its text, even none, as it is made, in the font it has then: made
    // apart from the window, it has the toolkit's font from the start, and the window's own
    // size of the serif face is never loaded.
    Text1 = new QPlainTextEdit;
    Text1->setFont(defaultFont(Text1));
    Text1->setParent(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setPlainText(QStringLiteral("Text1"));
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setTabChangesFocus(true);
    colours(Text1, QColor(255, 255, 0), QColor(192, 0, 0));
    Text1->setAccessibleName(QStringLiteral("Ligne d'état"));
    ui::placeTwips(Text1, 120, 8520, 9735, 495);

    Command1 = button(
        this, "Command1", QStringLiteral("&Evaluer"), 1920, QStringLiteral("Evaluer la taille"));
    Command2
        = button(this, "Command2", QStringLiteral("&Quitter"), 5160, QStringLiteral("Quitter"));

    List1 = new ui::ListBox(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setFont(defaultFont(List1));
    colours(List1, QColor(255, 255, 192), QColor(0, 192, 0));
    List1->setAccessibleName(QStringLiteral("Pistes sélectionnées"));
    // These keys remove the current entry, as a click does.
    List1->setClickKeys(
        { Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space });
    ui::placeTwips(List1, 2040, 2280, 1935, 6045);

    ProgressBar1 = new ui::ProgressBar(0.0001f, 100.0f, this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    toolkitColours(ProgressBar1);
    ProgressBar1->setAccessibleName(QStringLiteral("Progression"));
    ui::placeTwips(ProgressBar1, 4200, 7920, 5655, 375);

    Command3
        = button(this, "Command3", QStringLiteral("&Ecouter"), 3360, QStringLiteral("Ecouter"));
    Command4
        = button(this, "Command4", QStringLiteral("A Propos"), 6240, QStringLiteral("A propos"));
    Command5 = button(this, "Command5", QStringLiteral("Aide"), 6960, QStringLiteral("Aide"));

    MMControl1 = new ui::MMControl(m_platform.files.get(), m_platform.player.get(), this);
    MMControl1->setObjectName(QStringLiteral("MMControl1"));
    MMControl1->setAccessibleName(QStringLiteral("Lecteur multimédia"));
    ui::placeTwips(MMControl1, 3720, 5760, 3540, 330);

    Text3 = new QLineEdit; // made apart, as Text1 is
    Text3->setFont(defaultFont(Text3));
    Text3->setParent(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setText(QStringLiteral("Sélection"));
    colours(Text3, QColor(255, 192, 128), QColor(0, 128, 0));
    Text3->setAccessibleName(QStringLiteral("Titre de la sélection"));
    ui::placeTwips(Text3, 2040, 1800, 1935, 495);

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFont(ui::serifFont(17.25));
    Frame2->setTitle(QStringLiteral("Mode opératoire"));
    colours(Frame2, QColor(128, 255, 128), QColor(128, 0, 0));
    ui::placeTwips(Frame2, 6600, 120, 3255, 7695);

    RichTextBox1 = new ui::RichTextBox(Frame2);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setFont(ui::serifFont(8.25));
    colours(RichTextBox1, QColor(128, 255, 255), QColor(0, 0, 0));
    RichTextBox1->setAccessibleName(QStringLiteral("Mode opératoire"));
    ui::placeTwips(RichTextBox1, 120, 480, 3015, 7095);

    Command6
        = button(this, "Command6", QStringLiteral("&Convertir"), 2640, QStringLiteral("Convertir"));
    Command7
        = button(this, "Command7", QStringLiteral("&Restaurer"), 4080, QStringLiteral("Restaurer"));

    m_announcer = new ui::Announcer(this);
    m_announcer->setObjectName(QStringLiteral("Annonces"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // Tab order as laid out; the frames and the progress bar take no focus.
    const QList<QWidget*> order
        = { Combo1, Combo2, Combo3, Drive1, File1, Text1, Command1, Command2, List1, Command3,
              Command4, Command5, MMControl1, Text3, RichTextBox1, Command6, Command7 };
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    Combo1->setFocus();

    setAcceptDrops(true);
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void Form1::connectEvents()
{
    connect(Command1, &QPushButton::clicked, this,
        lastResortGuard("Command1_Click", &Form1::Command1_Click));
    connect(Command2, &QPushButton::clicked, this,
        lastResortGuard("Command2_Click", &Form1::Command2_Click));
    connect(Command3, &QPushButton::clicked, this,
        lastResortGuard("Command3_Click", &Form1::Command3_Click));
    connect(Command4, &QPushButton::clicked, this,
        lastResortGuard("Command4_Click", &Form1::Command4_Click));
    connect(Command5, &QPushButton::clicked, this,
        lastResortGuard("Command5_Click", &Form1::Command5_Click));
    connect(Command6, &QPushButton::clicked, this,
        lastResortGuard("Command6_Click", &Form1::Command6_Click));
    connect(Command7, &QPushButton::clicked, this,
        lastResortGuard("Command7_Click", &Form1::Command7_Click));
    connect(Drive1, &ui::DriveListBox::Change, this,
        lastResortGuard("Drive1_Change", &Form1::Drive1_Change));
    connect(
        File1, &ui::FileListBox::Click, this, lastResortGuard("File1_Click", &Form1::File1_Click));
    connect(File1, &ui::FileListBox::DblClick, this,
        lastResortGuard("File1_DblClick", &Form1::File1_DblClick));
    connect(List1, &ui::ListBox::Click, this, lastResortGuard("List1_Click", &Form1::List1_Click));
    connect(List1, &ui::ListBox::DblClick, this,
        lastResortGuard("List1_DblClick", &Form1::List1_DblClick));
    connect(Timer1, &QTimer::timeout, this, lastResortGuard("Timer1_Timer", &Form1::Timer1_Timer));
    // A text the program sets leaves the status line with nothing to undo; what the user types
    // there is already spoken, key by key, by the screen reader.
    connect(Text1, &QPlainTextEdit::textChanged, this, [this] {
        if (Text1->document()->isUndoAvailable())
            return;
        const QString text = Text1->toPlainText();
        if (!text.isEmpty())
            announce(text);
    });
}

void Form1::announce(const QString& text)
{
    m_announcer->announce(text);
}

QString Form1::announced() const
{
    return m_announcer->text();
}

void Form1::lastResort(const char* name) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            qCWarning(lcApp, "%s failed: %s", name, e.what());
        } catch (...) {
            qCWarning(lcApp, "%s failed: an exception of no known type", name);
        }
        setMousePointer(0);
        Text1->setPlainText(msg::Anomalie);
    } catch (...) {
        // Memory is exhausted even for the message: the window keeps running as it is.
    }
}

void Form1::Form_Load()
{
    Text1->setPlainText(QString());
    File1->setPattern(names::TrackPattern);
    lecteur = names::DefaultDrive;
    Command3->setEnabled(false);
    MMControl1->hide();
    RichTextBox1->setFileName(m_platform.programDir + names::InstructionsDocument);

    // Centred in single precision, in twips; a window larger than the screen gets a negative
    // top or left, and nothing corrects it. The native window is made first, so that the outer
    // size counts the frame wherever the window system tells it before the window is shown.
    winId();
    const QSizeF screen = screenTwips();
    const QSizeF outer = outerSizeTwips();
    const float top = (float(screen.height()) - float(outer.height())) / 2.0f;
    const float left = (float(screen.width()) - float(outer.width())) / 2.0f;
    moveTwips(left, top);

    // What a run killed in the middle of a copy left in the output folder is no file of the
    // user's: it goes before anything looks at the folder. There is none on a first run.
    try {
        if (m_platform.files)
            m_platform.files->removeLeftoverCopies(names::OutputFolder);
    } catch (const PlatformError& e) {
        qCDebug(lcFiles) << "leftover copies:" << e.reason();
    }

    // A drive given on the command line that cannot be read is explained at once, before the
    // user chooses it and only sees "Périphérique indisponible".
    if (m_platform.files) {
        for (const files::Drive& d : m_platform.files->drives().drives()) {
            if (d.kind != files::Drive::Kind::Mapped)
                continue;
            const QString drive = QString(d.letter) + u':';
            try {
                m_platform.files->list(drive + u'\\', names::TrackPattern);
            } catch (const PlatformError& e) {
                explainRefusal(drive, e.reason());
            }
        }
        Drive1->showDrives();
    }

    // An existing folder is the normal case from the second run on: its files stay untouched.
    // It is seen there before it is made, so that a normal start throws nothing: the first
    // exception of a run sets up the unwinder, which costs the first paint time and memory.
    bool made = false;
    try {
        if (!m_platform.files)
            throw PlatformError(Reason::NoFileSystem);
        if (!exists(*m_platform.files, names::OutputFolderToCreate)) {
            m_platform.files->createFolder(names::OutputFolderToCreate);
            made = true;
        }
    } catch (const PlatformError& e) {
        qCDebug(lcFiles) << "output folder:" << e.reason();
    }
    if (!made)
        Text1->setPlainText(msg::DossierExiste);
}

// A disc named on the command line is chosen in the drive list as a user would choose it, so
// that its tracks show.
void Form1::chooseStartDrive()
{
    if (m_platform.startDrive.isEmpty())
        return;
    const int index
        = Drive1->findText(m_platform.startDrive.left(1).toLower() + u':', Qt::MatchStartsWith);
    if (index < 0)
        return;
    Drive1->setCurrentIndex(index);
    emit Drive1->activated(index);
}

void Form1::Form_Unload(std::int16_t& cancel)
{
    Q_UNUSED(cancel); // closing the main window is never refused
    MMControl1->setCommand(QStringLiteral("stop"));
    MMControl1->setCommand(QStringLiteral("close"));
    if (m_form2)
        m_form2->close();
    if (m_form3)
        m_form3->close();
    if (m_platform.endProgram)
        m_platform.endProgram();
    else
        QCoreApplication::quit();
}

void Form1::Command2_Click()
{
    close();
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // Carried out when the running handler returns.
        m_closeHeld = true;
        event->ignore();
        return;
    }
    std::int16_t cancel = 0;
    lastResortGuard("Form_Unload", &Form1::Form_Unload)(cancel);
    event->accept();
}

namespace {

// The local paths of the files a drag carries; empty when it carries none.
QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedPaths(drag->mimeData()).isEmpty())
            return QWidget::eventFilter(watched, event);
        // Nothing is taken while a long action runs.
        if (m_busy)
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedPaths(drop->mimeData());
        if (paths.isEmpty())
            return QWidget::eventFilter(watched, event);
        if (m_busy) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // One drive is chosen at a time: of several files, the first.
        const QString path = paths.first();
        try {
            openDropped(path);
        } catch (...) {
            lastResort("openDropped");
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void Form1::openDropped(const QString& path)
{
    if (!m_platform.files)
        return;
    const QFileInfo info(path);
    QString refusal;
    if (!info.exists())
        refusal = reasonText(Reason::NoSuchFile, { path });
    else if (!info.isDir()
        && (!info.isFile() || !disc::isDiscImage(QFile::encodeName(info.absoluteFilePath()))))
        refusal = msg::niDossierNiImage(path); // a special file named album.cue among them
    QByteArray root = QFile::encodeName(info.absoluteFilePath());
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);

    files::DriveTable& table = m_platform.files->drives();
    QChar letter;
    if (refusal.isEmpty()) {
        // Dropped again, an image is chosen again on its letter.
        for (const files::Drive& d : table.drives()) {
            if (d.kind == files::Drive::Kind::Mapped && d.root == root)
                letter = d.letter;
        }
        if (letter.isNull()) {
            letter = table.freeLetter(u'E');
            if (letter.isNull())
                refusal = msg::plusDeLettre(path);
            else
                files::applyMappings(table, { { letter, root } });
        }
    }
    if (!refusal.isEmpty()) {
        Text1->setPlainText(msg::PeripheriqueIndisponible);
        Drive1->setNote(printable(refusal));
        explain(QStringLiteral("conwav : ") + printable(refusal));
        return;
    }
    Drive1->showDrives();
    const int index = Drive1->findText(QString(letter.toLower()) + u':', Qt::MatchStartsWith);
    if (index < 0)
        return;
    Drive1->setCurrentIndex(index);
    emit Drive1->activated(index);
}

void Form1::explainRefusal(const QString& drive, const QString& reason) const
{
    QString file;
    if (m_platform.files && !drive.isEmpty()) {
        if (const files::Drive* d = m_platform.files->drives().find(drive.at(0))) {
            const QByteArray& source = d->root.isEmpty() ? d->device : d->root;
            file = QFile::decodeName(source);
        }
    }
    // The status line only says "Périphérique indisponible"; the drive's entry says why, where a
    // desktop start, which shows no standard error, lets the user read it.
    if (!drive.isEmpty())
        Drive1->setRefusal(drive.at(0), printable(reason));
    explain(msg::refus(drive, printable(file), printable(reason)));
}

void Form1::explain(const QString& line) const
{
    if (m_platform.explain) {
        m_platform.explain(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

Form2* Form1::aboutWindow() const
{
    return m_form2;
}

Form3* Form1::helpWindow() const
{
    return m_form3;
}

void Form1::setMousePointer(int shape)
{
    m_mousePointer = shape;
    // A window not shown yet has no pointer over it: the shape is given as it is shown. The
    // hourglass that the start-up's drive choice sets and takes back then loads no cursor.
    if (!isVisible())
        return;
    if (shape == 11)
        setCursor(Qt::WaitCursor);
    else if (testAttribute(Qt::WA_SetCursor))
        unsetCursor();
    // Else the window has no shape of its own to take back: unsetting it anyway would load the
    // cursor theme's arrow at the window's first showing, for the arrow it shows already.
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setMousePointer(m_mousePointer);
}

QSizeF Form1::screenTwips() const
{
    QSize pixels = m_platform.screenPixels;
    if (pixels.isEmpty()) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        pixels = s ? s->size() : QSize(0, 0);
    }
    return QSizeF(ui::pixelsToTwips(pixels.width(), logicalDpiX()),
        ui::pixelsToTwips(pixels.height(), logicalDpiY()));
}

QSizeF Form1::outerSizeTwips() const
{
    const QSize outer = frameGeometry().size();
    return QSizeF(ui::pixelsToTwips(outer.width(), logicalDpiX()),
        ui::pixelsToTwips(outer.height(), logicalDpiY()));
}

void Form1::moveTwips(float left, float top)
{
    m_left = left;
    m_top = top;
    move(ui::twipsToPixels(left, logicalDpiX()), ui::twipsToPixels(top, logicalDpiY()));
}

BusyScope::BusyScope(Form1& form)
    : m_form(form)
    , m_outer(!form.m_busy)
{
    m_form.m_busy = true;
}

BusyScope::~BusyScope()
{
    if (!m_outer)
        return;
    m_form.m_busy = false;
    if (m_form.m_closeHeld) {
        m_form.m_closeHeld = false;
        m_form.close();
    }
}

namespace {

// Holds back, while a handler runs, the timer events that would run another handler in the
// middle of it: a button's delayed click after its access key, and Timer1's tick. Qt's timers
// fire again until they are served, so these are delayed, not lost.
class HeldTimers : public QObject {
public:
    explicit HeldTimers(const QObject* timer1)
        : m_timer1(timer1)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HeldTimers() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        return event->type() == QEvent::Timer
            && (receiver == m_timer1 || qobject_cast<QAbstractButton*>(receiver));
    }

private:
    const QObject* m_timer1;
};

} // namespace

void BusyScope::keepPainted()
{
    // Only the status line's text can have changed: its frame stays as it is (it has no scroll
    // bars), and the bar paints itself as its value changes; painting the bar again here would
    // only draw the same bar twice for each track of a conversion, and once for nothing in an
    // estimate.
    m_form.Text1->viewport()->repaint();
    const HeldTimers held(m_form.Timer1);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace conwav
