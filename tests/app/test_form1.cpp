/*
 * Checks the main window from its look to its closing: placement and colours of the controls,
 * keyboard use, start-up, painting while a handler runs, failures and quitting. Most tests make a
 * Machine, take a Platform from it and build a Form1, whose constructor does the start-up work, so
 * files and screen size must be arranged before the form is built. The tests then act through
 * public controls and read the result from those controls or from the files left in the scratch
 * folder. Where clicks and ticks matter, timer events are posted by hand, so the outcome does not
 * hang on real delays.
 */
#include "app/form1.h"
#include "app/messages.h"
#include "app/startup.h"
#include "info/form2.h"
#include "info/form3.h"
#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mmcontrol.h"
#include "platform/ui/plaintext.h"
#include "platform/ui/progressbar.h"
#include "platform/ui/richtextbox.h"
#include "platform/ui/twips.h"
#include "tests/notregularfiles.h"

#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

using namespace conwav;
using conwav::testing::Special;

namespace {

// A machine in a scratch folder: a root drive C:, a temporary folder, and the program's folder
// with its instructions document.
struct Machine {
    // Must stay declared before tmp and program, whose initialisers read it, since members are
    // initialised in declaration order. The folder is deleted with the Machine, so tests declare
    // the Machine before any form that uses it.
    QTemporaryDir dir;
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString program = dir.filePath(QStringLiteral("program"));
    // In pixels. platform() copies it, so a test that wants another size sets it before that call.
    QSize screen { 1920, 1080 };

    // Creates the temporary folder but no ConWav inside it, so the first form built on a Machine
    // meets the conditions of a first run.
    Machine()
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        writeFile(program + QStringLiteral("/Modop.txt"),
            "MODE OP\xc3\x89RATOIRE\nChoisissez le lecteur.\n");
    }

    // Replaces a file that is already there. The folder must exist, as opening for writing creates
    // only the file.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // A failed check records the failure and leaves this helper alone; the calling test still
        // runs on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Gives a new drive table and file system at each call, while the folders on disk stay the
    // same. Two forms built one after the other therefore act like two runs of the program on one
    // machine.
    Platform platform() const
    {
        files::DriveTable drives;
        // The root of C: is the whole scratch folder, so the temporary folder and the program's
        // folder both lie on that drive. No other letter is mapped.
        drives.map(u'C', QFile::encodeName(dir.path()));
        Platform p;
        p.files = std::make_shared<files::FileSystem>(drives, QFile::encodeName(tmp));
        p.programDir = program;
        p.screenPixels = screen;
        return p;
    }
};

QString status(const Form1& form)
{
    return form.Text1->toPlainText();
}

// Every timer an object has comes due now: its events are posted as the event loop sends them
// when they do (a button's delayed click from an access key, a timer's tick). They are sent at
// the next turn of the event loop.
int timersComeDue(QObject* timed)
{
    // Lists the timers registered at this moment; one started later is not covered. The id
    // matters, because an object compares the id in a timer event with that of its own timer.
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(timed);
    for (const auto& timer : timers)
        QCoreApplication::postEvent(timed, new QTimerEvent(timer.timerId));
    // Lets a caller check that there was a timer at all; with 0, nothing was posted and a later
    // "no click came" would prove nothing. The posted events belong to the event queue, which
    // deletes them.
    return int(timers.size());
}

} // namespace

// Qt Test runs the private slots in the order declared here and takes a slot ending in _data as
// the table of rows for the slot of the same name without it. The class keeps no members, so tests
// share nothing through it.
class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void toolkitTextsFollowAFrenchLocale_data();
    void toolkitTextsFollowAFrenchLocale();
    void layout_data();
    void layout();
    void windowItself();
    void stateFieldsStartEmpty();
    void tabOrder();
    void accessKeys();
    void typedComboTextStays();
    void resizingMovesNothing();

    void startUp();
    void pointerSetBeforeShowing();
    void realRunHasEverything();
    void instructionsPane_data();
    void instructionsPane();

    void outputFolderFirstRun();
    void outputFolderSecondRun();
    void outputFolderRefused_data();
    void outputFolderRefused();

    void centring_data();
    void centring();

    void progressBarValues();
    void busyHandlerHoldsClicksAndTicks();
    void busyHandlerShowsStatusAndBar();
    void unexpectedFailureShown_data();
    void unexpectedFailureShown();

    void quitEndsTheProgram_data();
    void quitEndsTheProgram();
};

void TestForm1::layout_data()
{
    // Each rectangle is left, top, width and height in twips, not two corners.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    // A negative size, used for the progress bar and the media control, leaves the font unchecked.
    QTest::addColumn<double>("points"); // 0: the toolkit's default control font
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    // An invalid colour tells layout() to skip the palette checks for that row.
    const QColor none;
    // clang-format off
    QTest::newRow("Frame1")   << "Frame1"   << QRect(120, 120, 6375, 1455)  << QColor(64, 64, 64)    << QColor(255, 255, 0) << 18.0  << "Options"          << true;
    QTest::newRow("Combo1")   << "Combo1"   << QRect(240, 600, 1695, 465)   << QColor(0, 0, 192)     << QColor(255, 0, 0)   << 15.0  << "Mono"             << true;
    QTest::newRow("Combo2")   << "Combo2"   << QRect(2280, 600, 1695, 465)  << QColor(255, 255, 255) << QColor(0, 0, 192)   << 15.0  << "8 bits"           << true;
    QTest::newRow("Combo3")   << "Combo3"   << QRect(4320, 600, 1695, 465)  << QColor(255, 0, 0)     << QColor(255, 255, 255) << 15.0 << "11025 Hz"        << true;
    QTest::newRow("Drive1")   << "Drive1"   << QRect(120, 1800, 1935, 435)  << QColor(255, 192, 192) << QColor(0, 0, 128)   << 13.5  << "c:"               << true;
    QTest::newRow("File1")    << "File1"    << QRect(120, 2280, 1935, 6045) << QColor(255, 255, 128) << QColor(255, 0, 0)   << 0.0   << ""                 << true;
    QTest::newRow("Text1")    << "Text1"    << QRect(120, 8520, 9735, 495)  << QColor(255, 255, 0)   << QColor(192, 0, 0)   << 0.0   << ""                 << true;
    QTest::newRow("Command1") << "Command1" << QRect(4200, 1920, 2175, 495) << none                  << none                << 17.25 << "&Evaluer"         << true;
    QTest::newRow("Command2") << "Command2" << QRect(4200, 5160, 2175, 495) << none                  << none                << 17.25 << "&Quitter"         << true;
    QTest::newRow("List1")    << "List1"    << QRect(2040, 2280, 1935, 6045) << QColor(255, 255, 192) << QColor(0, 192, 0)  << 0.0   << ""                 << true;
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(4200, 7920, 5655, 375) << none          << none                << -1.0  << ""                 << true;
    // The one row that expects a disabled control.
    QTest::newRow("Command3") << "Command3" << QRect(4200, 3360, 2175, 495) << none                  << none                << 17.25 << "&Ecouter"         << false;
    QTest::newRow("Command4") << "Command4" << QRect(4200, 6240, 2175, 495) << none                  << none                << 17.25 << "A Propos"         << true;
    QTest::newRow("Command5") << "Command5" << QRect(4200, 6960, 2175, 495) << none                  << none                << 17.25 << "Aide"             << true;
    QTest::newRow("MMControl1") << "MMControl1" << QRect(3720, 5760, 3540, 330) << none              << none                << -1.0  << ""                 << true;
    QTest::newRow("Text3")    << "Text3"    << QRect(2040, 1800, 1935, 495) << QColor(255, 192, 128) << QColor(0, 128, 0)   << 0.0   << "Sélection"        << true;
    QTest::newRow("Frame2")   << "Frame2"   << QRect(6600, 120, 3255, 7695) << QColor(128, 255, 128) << QColor(128, 0, 0)   << 17.25 << "Mode opératoire"  << true;
    QTest::newRow("RichTextBox1") << "RichTextBox1" << QRect(120, 480, 3015, 7095) << QColor(128, 255, 255) << QColor(0, 0, 0) << 8.25 << "" << true;
    QTest::newRow("Command6") << "Command6" << QRect(4200, 2640, 2175, 495) << none                  << none                << 17.25 << "&Convertir"       << true;
    QTest::newRow("Command7") << "Command7" << QRect(4200, 4080, 2175, 495) << none                  << none                << 17.25 << "&Restaurer"       << true;
    // clang-format on
}

// Builds a fresh form for each row and finds the control by its object name, so a renamed control
// fails at once with a null pointer instead of being passed over.
void TestForm1::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(double, points);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    Machine m;
    Form1 form(m.platform());
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    // Controls inside a frame are placed from the frame's corner.
    QCOMPARE(w->geometry(), ui::twipsRect(w, twips.x(), twips.y(), twips.width(), twips.height()));
    QCOMPARE(w->isEnabled(), enabled);
    // The form is never shown here, so isVisible() would be false for every control. isHidden()
    // tells apart the one that was hidden on purpose.
    QCOMPARE(w->isHidden(), name == u"MMControl1");

    if (background.isValid()) {
        // Widgets differ in the role they paint with, a text box using Base and a group box
        // Window, so the same colour is expected in both, and likewise for the two text roles.
        QCOMPARE(w->palette().color(QPalette::Base), background);
        QCOMPARE(w->palette().color(QPalette::Window), background);
        QCOMPARE(w->palette().color(QPalette::Text), foreground);
        QCOMPARE(w->palette().color(QPalette::WindowText), foreground);
    }
    if (points > 0) {
        QCOMPARE(w->font().pointSizeF(), points);
        QVERIFY(w->font().bold());
        // QFont::family() gives the family asked for, not the one found, so this holds on machines
        // without that font too. windowItself() checks the face really drawn.
        QCOMPARE(w->font().family(), QStringLiteral("MS Serif"));
    } else if (points == 0) {
        // The toolkit can have a different default for each widget class, so the comparison asks
        // for the font of this very widget.
        const QFont standard = QApplication::font(w);
        QCOMPARE(w->font().pointSizeF(), standard.pointSizeF());
        QCOMPARE(w->font().bold(), standard.bold());
        QCOMPARE(w->font().family(), standard.family());
    }

    // The text sits behind a different accessor in each widget class. A control of none of these
    // classes gets the expected text back from the last branch, so the comparison below says
    // nothing about it.
    QString shown;
    if (auto* b = qobject_cast<QPushButton*>(w))
        shown = b->text();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        shown = c->currentText();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        shown = g->title();
    else if (auto* l = qobject_cast<QLineEdit*>(w))
        shown = l->text();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        shown = t->toPlainText();
    else
        shown = text;
    QCOMPARE(shown, text);
}

void TestForm1::windowItself()
{
    Machine m;
    Form1 form(m.platform());
    QCOMPARE(form.windowTitle(), QStringLiteral("Conversion de CDAudio en Wav"));
    // At 96 dpi a pixel is 15 twips, so 10005 by 9165 twips is 667 by 611 pixels.
    QCOMPARE(form.size(), ui::twipsSize(&form, 10005, 9165));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(0, 0, 0));
    QCOMPARE(form.palette().color(QPalette::WindowText), QColor(64, 64, 64));
    QCOMPARE(form.font().pointSizeF(), 12.0);
    QVERIFY(form.font().bold());
    // Where "MS Serif" is missing, the face drawn is the first installed of its stand-ins.
    QString face = QStringLiteral("MS Serif");
    // The loop stops at the first family installed, so the order of the list counts. If none is
    // there, face stays "MS Serif".
    if (!QFontDatabase::hasFamily(face)) {
        for (const char* standIn : { "Liberation Serif", "Times New Roman", "DejaVu Serif" }) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(standIn))) {
                face = QString::fromLatin1(standIn);
                break;
            }
        }
    }
    // QFontInfo describes the font that was matched, where QFont would only repeat the name
    // requested.
    QCOMPARE(QFontInfo(form.font()).family(), face);
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(16, 16)));
    QImage icon = form.windowIcon().pixmap(QSize(32, 32)).toImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    // Counts distinct pixel values with their alpha, so transparent pixels take up one of the 16
    // places as well.
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    QVERIFY(colours.size() <= 16);

    QCOMPARE(form.Combo1->count(), 2);
    QCOMPARE(form.Combo1->itemText(1), QStringLiteral("Stéréo"));
    QCOMPARE(form.Combo2->itemText(1), QStringLiteral("16 bits"));
    QCOMPARE(form.Combo3->itemText(1), QStringLiteral("22050 Hz"));
    QCOMPARE(form.Combo3->itemText(2), QStringLiteral("44100 Hz"));
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1000);
    QCOMPARE(form.ProgressBar1->Min(), 0.0001f);
    QCOMPARE(form.ProgressBar1->Max(), 100.0f);
    QCOMPARE(form.ProgressBar1->Value(), 0.0001f);
    // Return must not press a button that does not have the focus, so none may be default or
    // auto-default. The failure message names the offending button.
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    }
}

void TestForm1::stateFieldsStartEmpty()
{
    Machine m;
    Form1 form(m.platform());
    QVERIFY(form.cible.isEmpty());
    // The cast gives both sides of the comparison the same type, which QCOMPARE wants.
    QCOMPARE(form.dur, std::int16_t(0));
    QCOMPARE(form.pas, 0.0f);
    QVERIFY(form.monster.isEmpty() && form.H16bit.isEmpty() && form.Herz.isEmpty());
    QVERIFY(form.sourc.isEmpty());
    // Checked when compiling: giving either field another type breaks the build instead of quietly
    // changing its range or rounding.
    static_assert(std::is_same_v<decltype(form.dur), std::int16_t>);
    static_assert(std::is_same_v<decltype(form.pas), float>);
}

void TestForm1::tabOrder()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Tab walks the controls in the layout's order, starting on Combo1; the hidden media control
    // and the progress bar take no focus.
    const QList<QWidget*> order = { form.Combo1, form.Combo2, form.Combo3, form.Drive1, form.File1,
        form.Text1, form.Command1, form.Command2, form.List1, form.Command4, form.Command5,
        form.Text3, form.RichTextBox1, form.Command6, form.Command7, form.Combo1 };
    // The control that holds the focus, when the focus sits on a part of it.
    const auto control = [&](QWidget* w) {
        while (w && !order.contains(w))
            w = w->parentWidget();
        return w ? w->objectName() : QStringLiteral("none");
    };
    QCOMPARE(control(QApplication::focusWidget()), QStringLiteral("Combo1"));
    // The list has 16 entries and the first is already checked, so Tab is pressed 15 times; the
    // last press must wrap round to Combo1. Command3 is not in the list because a disabled button
    // is passed over.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(control(QApplication::focusWidget()), order.at(i)->objectName());
    }
}

void TestForm1::accessKeys()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // "&Ecouter" is disabled at start, so E belongs to "&Evaluer" alone.
    QSignalSpy evaluer(form.Command1, &QPushButton::clicked);
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    // The click comes a moment after the key, on a timer, so the count is waited for.
    QTRY_COMPARE(evaluer.count(), 1);

    // Once both are enabled the shared key moves the focus between them, clicking neither.
    form.Command1->setEnabled(true);
    // Command3 starts disabled and Command1's handler has just run, so both are enabled by hand:
    // the shared key is only ambiguous while both can take it.
    form.Command3->setEnabled(true);
    QSignalSpy ecouter(form.Command3, &QPushButton::clicked);
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    // Either button may receive the focus; which of the two comes first is left open.
    QTRY_VERIFY(QApplication::focusWidget() == form.Command1
        || QApplication::focusWidget() == form.Command3);
    // A click the key had started would come with its button's timer.
    timersComeDue(form.Command1);
    timersComeDue(form.Command3);
    // Sends the timer events just posted, so a click under way would be counted before the two
    // checks below. Command1 keeps its single click from the first key press.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(evaluer.count(), 1);
    QCOMPARE(ecouter.count(), 0);

    // Last, since a conversion disables "&Evaluer".
    QSignalSpy convertir(form.Command6, &QPushButton::clicked);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(convertir.count(), 1);
}

void TestForm1::typedComboTextStays()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Combo1->setFocus();
    // With the old text selected, typing replaces "Mono" instead of adding to it.
    form.Combo1->lineEdit()->selectAll();
    QTest::keyClicks(form.Combo1->lineEdit(), QStringLiteral("mono"));
    QTest::keyClick(form.Combo1->lineEdit(), Qt::Key_Return);
    form.Combo2->setFocus();
    // A stock editable QComboBox may swap typed text for an entry that differs only in case, or
    // add unknown text to its list on Return. The lower-case text and the unchanged count rule out
    // both.
    QCOMPARE(form.Combo1->currentText(), QStringLiteral("mono"));
    QCOMPARE(form.Combo1->count(), 2);
}

void TestForm1::resizingMovesNothing()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    const QRect before = form.Command6->geometry();
    const QRect pane = form.RichTextBox1->geometry();
    form.resize(form.width() * 2, form.height() * 2);
    QCOMPARE(form.Command6->geometry(), before);
    QCOMPARE(form.RichTextBox1->geometry(), pane);
    // The window fills its own background, so the area gained by enlarging it is painted too.
    QVERIFY(form.autoFillBackground());
}

void TestForm1::startUp()
{
    Machine m;
    Form1 form(m.platform());
    QCOMPARE(status(form), QString());
    // The letter is E: although only C: is mapped, so start-up sets it without needing such a
    // drive.
    QCOMPARE(form.lecteur, QStringLiteral("E:"));
    QVERIFY(!form.Command3->isEnabled());
    QVERIFY(form.MMControl1->isHidden());
    QCOMPARE(form.File1->Pattern(), QStringLiteral("*.cda;*.CDA"));
    QCOMPARE(form.MousePointer(), 0);
}

// The pointer's shape set while the window is hidden is the one it shows with.
void TestForm1::pointerSetBeforeShowing()
{
    Machine m;
    Form1 form(m.platform());
    form.setMousePointer(11);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    form.setMousePointer(0);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    // The first part covers a window that was never shown; this one covers a window hidden again
    // after use.
    form.hide();
    form.setMousePointer(11);
    form.show();
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
}

void TestForm1::realRunHasEverything()
{
    // What main() builds: drives, the sound player, the program's folder.
    Platform platform;
    // No Machine is used here: makePlatform() fills the object passed in from the computer the
    // test runs on, and 0 means it succeeded.
    QCOMPARE(makePlatform({ QStringLiteral("conwav") }, platform), 0);
    QVERIFY(platform.files);
    QVERIFY(platform.files->drives().find(u'C'));
    QVERIFY(platform.player);
    QVERIFY(!platform.programDir.isEmpty());
    // With an optical drive, a start without arguments chooses nothing: the drive is there.
    Platform withDrive;
    QCOMPARE(makePlatform({ QStringLiteral("conwav") }, withDrive, 1), 0);
    QCOMPARE(withDrive.startDrive, QString());
}

void TestForm1::instructionsPane_data()
{
    const QString missing = QStringLiteral("Le document Modop.txt est introuvable.");
    QTest::addColumn<QByteArray>("bytes"); // empty: no document at all
    QTest::addColumn<Special>("special"); // or this in its place
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("Op\xc3\xa9ratoire") << Special::None
                           << QStringLiteral("Opératoire");
    // Byte E9 followed by "r" is not valid UTF-8, so the text must be read as Windows-1252. Bytes
    // 93 and 94 are curly quotes there but control characters in Latin-1, so reading it as Latin-1
    // would fail this row.
    QTest::newRow("Windows-1252") << QByteArray("Op\xe9ratoire \x93guillemets\x94") << Special::None
                                  << QStringLiteral("Opératoire “guillemets”");
    QTest::newRow("missing") << QByteArray() << Special::None << missing;
    QTest::newRow("a FIFO is not waited on") << QByteArray() << Special::Fifo << missing;
    QTest::newRow("a unix socket") << QByteArray() << Special::Socket << missing;
    QTest::newRow("a device is not read") << QByteArray() << Special::Device << missing;
}

void TestForm1::instructionsPane()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Special, special);
    QFETCH(QString, shown);
    Machine m;
    const QString document = m.program + QStringLiteral("/Modop.txt");
    // Machine has already written a document. It is removed first, so that a row with no bytes
    // leaves the name free for nothing at all or for the special file.
    QFile::remove(document);
    if (!bytes.isEmpty())
        Machine::writeFile(document, bytes);
    testing::makeSpecial(QFile::encodeName(document), special);
    // Set up before the form is built, because opening a FIFO for reading can block until a writer
    // appears and the constructor would then not return.
    testing::FifoWatchdog watchdog(QFile::encodeName(document));
    Form1 form(m.platform());
    QVERIFY(!watchdog.fired());
    // The pane is handed the folder and the name joined by a backslash, as the program builds it.
    QCOMPARE(form.RichTextBox1->FileName(), m.program + QStringLiteral("\\Modop.txt"));
    QCOMPARE(form.RichTextBox1->toPlainText(), shown);
    QVERIFY(form.RichTextBox1->isReadOnly());
    // A missing document is told in the pane only; the status line stays empty.
    QCOMPARE(status(form), QString());
}

void TestForm1::outputFolderFirstRun()
{
    Machine m;
    Form1 form(m.platform());
    QCOMPARE(status(form), QString());
    const QString folder = m.tmp + QStringLiteral("/ConWav");
    struct stat st;
    // lstat() does not follow links, so a link to a folder would fail the directory check below.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The temporary folder is shared by every user of the machine: ours alone.
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestForm1::outputFolderSecondRun()
{
    Machine m;
    {
        // The first form only leaves its output folder behind. It is destroyed at the end of this
        // block, so the two runs do not overlap.
        Form1 first(m.platform());
    }
    const QString wav = m.tmp + QStringLiteral("/ConWav/Piste01.wav");
    Machine::writeFile(wav, "RIFF earlier copy");
    // The first run was killed in the middle of its next copy: its pending file is removed, the
    // user's files are not.
    Machine::writeFile(m.tmp + QStringLiteral("/ConWav/.conwav-k2x9q0.tmp"), "RIFF half");
    Form1 second(m.platform());
    // The second start finds the folder already there and says so, yet goes on to use it.
    QCOMPARE(status(second), msg::DossierExiste);
    QFile f(wav);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("RIFF earlier copy"));
    // The pending file's name starts with a dot, so the listing must ask for hidden entries;
    // without that a file left behind would go unnoticed.
    QCOMPARE(QDir(m.tmp + QStringLiteral("/ConWav"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Piste01.wav") });
}

void TestForm1::outputFolderRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("a link to elsewhere") << "link";
    QTest::newRow("a file named ConWav") << "file";
    QTest::newRow("another spelling of it") << "lowercase";
    QTest::newRow("no temporary folder") << "notmp";
}

void TestForm1::outputFolderRefused()
{
    QFETCH(QString, setup);
    Machine m;
    const QString elsewhere = m.dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // Each case makes the output folder impossible to create or use as ours. "lowercase" covers
    // file systems that tell case apart, where conwav and ConWav could stand side by side: the
    // first must count as the name being taken.
    if (setup == u"link")
        QVERIFY(QFile::link(elsewhere, m.tmp + QStringLiteral("/ConWav")));
    else if (setup == u"file")
        Machine::writeFile(m.tmp + QStringLiteral("/ConWav"), "not a folder");
    else if (setup == u"lowercase")
        QVERIFY(QDir(m.tmp).mkdir(QStringLiteral("conwav")));
    else
        QVERIFY(QDir(m.tmp).removeRecursively());

    Form1 form(m.platform());
    QCOMPARE(status(form), msg::DossierExiste);
    // The rest of start-up ran as usual.
    QCOMPARE(form.lecteur, QStringLiteral("E:"));
    QVERIFY(!form.Command3->isEnabled());
    // For the link case this shows that start-up did not write through the link into the folder it
    // points to.
    QVERIFY(QDir(elsewhere).isEmpty());
    QVERIFY(!QFileInfo::exists(m.tmp + QStringLiteral("/ConWav/ConWav")));
}

void TestForm1::centring_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("negative");
    QTest::newRow("full HD") << QSize(1920, 1080) << false;
    // 600 by 400 pixels is 9000 by 6000 twips. Without a frame the window needs 10005 by 9165, so
    // Left is (9000 - 10005) / 2 = -502.5 and Top is (6000 - 9165) / 2 = -1582.5: the window is
    // not pushed back to the screen's edge.
    QTest::newRow("smaller than the window") << QSize(600, 400) << true;
}

void TestForm1::centring()
{
    QFETCH(QSize, screen);
    QFETCH(bool, negative);
    Machine m;
    m.screen = screen;
    Form1 form(m.platform());
    // One pixel is 15 twips at 96 dpi; the outer size is the client area of 10005 x 9165 twips
    // and whatever frame the window system puts around it.
    QCOMPARE(form.logicalDpiY(), 96);
    const QSize outer = form.frameGeometry().size();
    QVERIFY(outer.width() >= 667 && outer.height() >= 611);
    // Worked out as floats so that halves survive. On a screen 1080 pixels high with no frame,
    // (16200 - 9165) / 2 gives 3517.5. The check on the half further down also holds for negative
    // values, since floor() goes downwards: -1582.5 less -1583 is 0.5.
    const float top = (float(screen.height() * 15) - float(outer.height() * 15)) / 2.0f;
    const float left = (float(screen.width() * 15) - float(outer.width() * 15)) / 2.0f;
    QCOMPARE(form.Top(), top);
    QCOMPARE(form.Left(), left);
    QCOMPARE(form.Top() < 0 && form.Left() < 0, negative);
    // Half twips stay: nothing is rounded before the division.
    if (outer.height() % 2 != 0)
        QCOMPARE(form.Top() - std::floor(form.Top()), 0.5f);
    // Top() and Left() keep the fraction of a twip, while the real window can only stand on whole
    // pixels.
    QCOMPARE(form.frameGeometry().topLeft(),
        QPoint(ui::twipsToPixels(left, 96), ui::twipsToPixels(top, 96)));
}

void TestForm1::progressBarValues()
{
    ui::ProgressBar bar(0.0001f, 100.0f);
    // A third of the range, about 33.3333, computed in double and narrowed to float once at the
    // end. The expected value below follows the same steps, so both sides round alike.
    const float step = float((double(100.0f) - double(0.0001f)) / 3.0);
    bar.setValue(float(double(bar.Value()) + double(step)));
    QCOMPARE(bar.Value(), float(double(0.0001f) + double(step)));
    bar.setValue(100.0f);
    QCOMPARE(bar.Value(), 100.0f);
    // Floats near 100 lie about 0.0000076 apart, so this literal becomes the very next float above
    // the maximum: the limit has no tolerance.
    QVERIFY_THROWS_EXCEPTION(PlatformError, bar.setValue(100.00001f));
    QVERIFY_THROWS_EXCEPTION(PlatformError, bar.setValue(0.0f));
    // NaN compares false with both limits, so a check that only asks whether the value is too
    // small or too large would let it in.
    QVERIFY_THROWS_EXCEPTION(PlatformError, bar.setValue(std::numeric_limits<float>::quiet_NaN()));
    // A refused value leaves the previous one in place.
    QCOMPARE(bar.Value(), 100.0f);
}

void TestForm1::busyHandlerHoldsClicksAndTicks()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QSignalSpy clicks(form.Command4, &QPushButton::clicked);
    QSignalSpy ticks(form.Timer1, &QTimer::timeout);
    // An access key clicks its button a moment later, on a timer of the button's own; a tick may
    // be due too. Neither may start another handler while one runs and keeps the window painted.
    // Their timers' events are handed over here as the event loop hands them when they come due.
    form.Command4->animateClick();
    form.Timer1->start();
    // Only posts the events; they are handled later, by keepPainted() or by the event loop. The
    // checks for more than 0 make sure that both timers were running when it was called.
    const auto comeDue = [&form] {
        QVERIFY(timersComeDue(form.Command4) > 0);
        QVERIFY(timersComeDue(form.Timer1) > 0);
    };
    {
        BusyScope busy(form);
        comeDue();
        // A paint step lets pending events through, which is where a posted click or tick could
        // slip into a running handler.
        busy.keepPainted();
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(ticks.count(), 0);
    }
    comeDue();
    // Exactly one click, although events for the button's timer were posted both during the busy
    // scope and after it.
    QTRY_COMPARE(clicks.count(), 1);
    QTRY_VERIFY(ticks.count() > 0);
    form.Timer1->stop();
}

// While a handler runs, the window shows the status line and the bar as they are at each of its
// steps, not as they were when it started: what is on the screen after keepPainted() is what a
// full repaint of the window draws.
void TestForm1::busyHandlerShowsStatusAndBar()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window's pixels can only be read where the backing store is an image in memory;
    // elsewhere the cast gives null and the test is skipped.
    const QImage* screen = dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
    if (!screen)
        QSKIP("this platform does not keep the window's pixels in an image");
    // Positions are in logical units and the image in device pixels, so both corner and size are
    // scaled. copy() takes the pixels out, so the later repaint cannot alter what was captured.
    const auto shown = [&](const QWidget* w) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect area(w->mapTo(&form, QPoint(0, 0)) * ratio, w->size() * ratio);
        return screen->copy(area);
    };
    BusyScope busy(form);
    busy.keepPainted();
    const float max = form.ProgressBar1->Max();
    // Goes to 50, to 100 and then back to the minimum of 0.0001, so the bar must also erase what
    // it drew before, not just grow.
    for (const float value : { max / 2, max, form.ProgressBar1->Min() }) {
        ui::setPlainText(form.Text1, QStringLiteral("Étape %1").arg(double(value)));
        form.ProgressBar1->setValue(value);
        busy.keepPainted();
        const QImage text = shown(form.Text1);
        const QImage bar = shown(form.ProgressBar1);
        // Draws the whole window at once. If keepPainted() had left something stale, the pixels
        // captured before and after this call would differ.
        form.repaint();
        QCOMPARE(text, shown(form.Text1));
        QCOMPARE(bar, shown(form.ProgressBar1));
    }
}

namespace {

// A drive whose listing fails, once armed, in a way no handler expects.
class ThrowingVolume : public files::Volume {
public:
    // The flag is shared with the test, which sets it after the window is built: start-up may list
    // this drive without harm and only the later choice of it fails.
    ThrowingVolume(int kind, std::shared_ptr<bool> armed)
        : m_kind(kind)
        , m_armed(std::move(armed))
    {
    }
    QStringList files(const files::VolumePath&) const override
    {
        if (!*m_armed)
            return {};
        if (m_kind == 0)
            throw std::runtime_error("a library's own failure");
        if (m_kind == 1)
            throw std::bad_alloc();
        // An int is no std::exception, so only a handler that catches everything stops it.
        throw 42;
    }
    files::VolumeStat stat(const files::VolumePath&) const override { return {}; }
    std::unique_ptr<files::VolumeFile> open(const files::VolumePath&) const override
    {
        return nullptr;
    }

private:
    int m_kind;
    std::shared_ptr<bool> m_armed;
};

} // namespace

void TestForm1::unexpectedFailureShown_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("a standard exception") << 0;
    QTest::newRow("memory exhausted") << 1;
    QTest::newRow("no known type") << 2;
}

void TestForm1::unexpectedFailureShown()
{
    QFETCH(int, kind);
    Machine m;
    Platform p = m.platform();
    // A copy of the table, to which X: is added. The file system built from it below replaces the
    // one Machine gave.
    files::DriveTable drives = p.files->drives();
    drives.map(u'X', QFile::encodeName(m.dir.path()));
    auto armed = std::make_shared<bool>(false);
    // Called with a drive to give its volume. Only X: gets the failing one, so C: goes on working
    // as an ordinary folder.
    p.files = std::make_shared<files::FileSystem>(drives, QFile::encodeName(m.tmp),
        [kind, armed](const files::Drive& d) -> std::shared_ptr<files::Volume> {
            if (d.letter == u'X')
                return std::make_shared<ThrowingVolume>(kind, armed);
            return files::folderVolume(d);
        });
    Form1 form(p);
    form.show();
    // setCurrentIndex() alone does not emit activated(), which the toolkit keeps for choices made
    // by the user, so the signal is emitted by hand. The search goes by the start of the entry
    // because a label may follow the letter.
    const auto choose = [&form](QChar letter) {
        const int index = form.Drive1->findText(QString(letter) + u':', Qt::MatchStartsWith);
        QVERIFY(index >= 0);
        form.Drive1->setCurrentIndex(index);
        emit form.Drive1->activated(index);
    };
    *armed = true;
    // Must be announced before the failure happens. It also makes the warning compulsory, as Qt
    // Test fails a test whose expected message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Drive1_Change failed")));
    choose(u'x');
    QCOMPARE(status(form), msg::Anomalie);
    // The handler was cut short by the exception, yet the pointer must be back to its normal
    // shape.
    QCOMPARE(form.MousePointer(), 0);
    QVERIFY(form.isVisible());
    // The window goes on: the next action is handled as usual.
    form.Command1->click();
    // An ordinary answer from another handler has replaced the failure text, so the failure left
    // nothing blocked.
    QCOMPARE(status(form), msg::SelectionnezPistes);
}

void TestForm1::quitEndsTheProgram_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Quitter") << true;
    QTest::newRow("close box") << false;
}

void TestForm1::quitEndsTheProgram()
{
    QFETCH(bool, byButton);
    Machine m;
    Form1 form(m.platform());
    form.show();
    // By default the event loop ends when the last window closes. This one stays open, so the loop
    // can only end because the form itself ends the program.
    QWidget other;
    other.show();
    // Opens the other two windows of the program, which must not remain on screen after quitting.
    form.Command4->click();
    form.Command5->click();

    // Runs once exec() is turning; a request to quit made before the loop starts would be lost.
    QTimer::singleShot(0, &form, [&] {
        if (byButton)
            form.Command2->click();
        else
            form.close();
    });
    // Ends the loop with code 1 after ten seconds, so a form that does not quit gives a failed
    // comparison instead of a test that hangs.
    QTimer::singleShot(10000, &form, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!form.isVisible());
    // A window that was never created counts as closed.
    QVERIFY(!form.aboutWindow() || !form.aboutWindow()->isVisible());
    QVERIFY(!form.helpWindow() || !form.helpWindow()->isVisible());
}

void TestForm1::toolkitTextsFollowAFrenchLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("french");
    QTest::newRow("France") << QStringLiteral("fr_FR") << true;
    // The language decides, not the country.
    QTest::newRow("Canada, in French") << QStringLiteral("fr_CA") << true;
    QTest::newRow("English") << QStringLiteral("en_US") << false;
    QTest::newRow("C") << QStringLiteral("C") << false;
}

// The text box's right-click menu, as Qt words it.
void TestForm1::toolkitTextsFollowAFrenchLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, french);
    QTranslator translator;
    // The return value tells whether French texts were put in place, so false is the expected
    // answer for the other locales and no error.
    QCOMPARE(installToolkitTranslations(translator, QLocale(locale)), french);
    // Read while the translator is still installed; once it is removed, translate() gives the
    // source text back.
    const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(undo, french ? QStringLiteral("&Annuler") : QStringLiteral("&Undo"));
}

// Creates the QApplication that widgets need before any test runs.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
