/*
 * Opens the About and Help windows through the main window's own click handlers and checks their
 * look, place, text, focus and lifetime. Apart from the test on the shipped help text, a test
 * builds a scratch Machine, hands its Platform to a Form1, and reaches the two windows through
 * aboutWindow() and helpWindow(). The Machine is declared before the form so that it outlives it:
 * the Platform calls back into it, and its folder is deleted with it. Activation is asynchronous
 * and decides what the About window prints, so tests wait for one window to be active before they
 * touch the next.
 */
#include "app/form1.h"
#include "app/messages.h"
#include "info/form2.h"
#include "info/form3.h"
#include "platform/files/filesystem.h"
#include "platform/ui/richtextbox.h"
#include "platform/ui/twips.h"

#include <QAccessible>
#include <QPushButton>
#include <QtTest>

using namespace conwav;

namespace {

// The program's folder in a scratch folder, with its help document.
struct Machine {
    QTemporaryDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this path is
    // taken from dir.
    QString program = dir.filePath(QStringLiteral("program"));
    // Copied by platform(), so a test that wants another screen sets it before that call.
    QSize screen { 1280, 1024 };
    bool ended = false;

    // The folders come first because opening a QFile for writing does not create its parent
    // folder.
    Machine()
    {
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        writeHelp("AIDE DE CONWAV\nLa fen\xc3\xaatre principale.\n");
    }

    // Replaces the whole document; truncation keeps the tail of a longer earlier text from
    // surviving. The file is closed when f goes out of scope, so the new bytes can be read as soon
    // as this returns. A failed QVERIFY leaves only this helper: the failure is recorded, but the
    // calling test carries on.
    void writeHelp(const QByteArray& bytes) const
    {
        QFile f(program + QStringLiteral("/Lisez.moi"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Makes a fresh Platform from the present values of the fields. Its endProgram holds a pointer
    // to this Machine, so the Machine must neither move nor die while a form may still call it.
    Platform platform()
    {
        files::DriveTable drives;
        // Drive C: is the whole scratch folder, so the program's folder and tmp both lie inside
        // it.
        drives.map(u'C', QFile::encodeName(dir.path()));
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            drives, QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        p.programDir = program;
        p.screenPixels = screen;
        p.endProgram = [this] {
            ended = true;
        };
        return p;
    }
};

// One twip is 1/15 of a pixel at the 96 dpi of the offscreen screen.
float twips(int pixels)
{
    // For example, a 1280-pixel screen is 19200 twips wide.
    return float(pixels) * 15.0f;
}

// Where a window of this outer size lands on this screen, in twips.
QPointF expectedCentre(QSize screen, QSize outer)
{
    // With a 1280 x 1024 screen and an outer size of 221 x 135: (19200 - 3315) / 2 = 7942.5 and
    // (15360 - 2025) / 2 = 6667.5. A window larger than the screen gives negative values, which
    // are kept as they are.
    return QPointF((twips(screen.width()) - twips(outer.width())) / 2.0f,
        (twips(screen.height()) - twips(outer.height())) / 2.0f);
}

// Returns false if the window is still not active when the wait times out, so callers wrap it in
// QVERIFY.
bool activate(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// The texts as the window holds them, already cut to its width; compare them with fitted(), not
// with the raw block.
QStringList texts(const Form2& about)
{
    QStringList t;
    for (const Form2::PrintedLine& line : about.printedLines())
        t << line.text;
    return t;
}

// Uses the window's own font and width, so the expected texts hold whatever font the machine has
// and whatever addresses the build was given.
QStringList fitted(const Form2& about, const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << Form2::fitLine(line, about.fontMetrics(), about.width());
    return out;
}

// Tops of the kept lines in pixels, in the order they were printed.
QList<int> positions(const Form2& about)
{
    QList<int> y;
    for (const Form2::PrintedLine& line : about.printedLines())
        y << line.y;
    return y;
}

// Rows of the window's image that hold at least one pixel of this colour.
QList<int> rowsWith(const QImage& image, QColor colour)
{
    // The match is exact: pixels blended at the edge of a letter do not count. Rows come out in
    // ascending order.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) {
                rows << y;
                // One pixel is enough; going on would list the same row several times.
                break;
            }
    return rows;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot it is named after. No test relies on another, since none shares a Machine
// or a form.
class TestInfo : public QObject {
    Q_OBJECT
private slots:
    void aboutWindowLayout();
    void aboutFirstActivationPrintsFromTheTop();
    void aboutLinesFit_data();
    void aboutLinesFit();
    void aboutLinesReachTheScreenReader();
    void aboutActivationFromTheMainWindowPrintsBelow();
    void aboutFocusBackFromAnotherProgramPrintsNothing();
    void aboutLinesStayThroughARepaint();
    void aboutUnloadThenAProposPrintsFromTheTop_data();
    void aboutUnloadThenAProposPrintsFromTheTop();
    void smallScreenGivesNegativePositions();
    void helpWindowLayout();
    void helpOpensCentredWithTheDocument_data();
    void helpOpensCentredWithTheDocument();
    void helpAgainKeepsPositionAndPane();
    void helpOkThenAideLoadsAfresh();
    void closingTheMainWindowClosesBoth();
    void helpDocumentExplainsTheProgram();
    void helpPaneReadLineByLine();
};

void TestInfo::aboutWindowLayout()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("A Propos"));
    // Sizes are given in twips and divided by 15: 3315 / 15 = 221 and 2025 / 15 = 135.
    QCOMPARE(about->size(), QSize(221, 135)); // 3315 x 2025
    QCOMPARE(about->palette().color(QPalette::Window), QColor(0, 128, 0));
    QCOMPARE(about->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QVERIFY(about->font().bold());
    QCOMPARE(about->font().pointSizeF(), 12.0);
    QCOMPARE(about->Command1->text(), QStringLiteral("O .K.")); // not "O. K."
    QCOMPARE(about->Command1->geometry(), QRect(64, 88, 97, 33));
    QCOMPARE(about->Command1->font().pointSizeF(), 15.0);
    QVERIFY(!about->Command1->isDefault());
    QVERIFY(!about->Command1->autoDefault());
    QVERIFY(about->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QCOMPARE(about->windowIcon().availableSizes(), (QList<QSize> { { 32, 32 }, { 16, 16 } }));
    // Modeless: the main window still takes clicks while the About window is up.
    QVERIFY(!about->isModal());
    QVERIFY(form.isEnabled());
}

void TestInfo::aboutFirstActivationPrintsFromTheTop()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));

    const QStringList block = Form2::block();
    // An empty line, then three lines indented by 3, 6 and 10 spaces. The addresses themselves are
    // not compared, because they depend on the build.
    QCOMPARE(block.size(), 4);
    QCOMPARE(block.at(0), QString());
    QVERIFY(block.at(1).startsWith(QStringLiteral("   \u00a9 ")));
    QVERIFY(block.at(1).endsWith(QStringLiteral(" conwav")));
    // The character at index 6 must not be a space, which proves the indentation is exactly six
    // and not merely at least six.
    QVERIFY(block.at(2).startsWith(QStringLiteral("      ")) && block.at(2).at(6) != u' ');
    QVERIFY(block.at(3).startsWith(QStringLiteral("          ")) && block.at(3).at(10) != u' ');

    const int h = about->lineHeight();
    QCOMPARE(texts(*about), fitted(*about, block));
    QCOMPARE(positions(*about), (QList<int> { 0, h, 2 * h, 3 * h }));
    // CurrentY is where the next line would go: the last of the four lines starts at 3 * h, so it
    // stands one line lower.
    QCOMPARE(about->CurrentY(), 4 * h);

    const QPointF centre = expectedCentre(m.screen, about->frameGeometry().size());
    // The expected point holds doubles, so it is narrowed to float before being compared with the
    // window's float position.
    QCOMPARE(about->Left(), float(centre.x()));
    QCOMPARE(about->Top(), float(centre.y()));
    // Back to whole pixels: for an outer size of 221 x 135, 7942.5 / 15 = 529.5 rounds to 530 and
    // 6667.5 / 15 = 444.5 to 445.
    QCOMPARE(about->pos(), QPoint(qRound(centre.x() / 15), qRound(centre.y() / 15)));
}

void TestInfo::aboutLinesFit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("cut"); // 1 cut, 0 whole, -1 as the addresses the build was given
    // Starts at 1 because the block's first line is empty and has nothing to fit.
    for (qsizetype i = 1; i < Form2::block().size(); ++i)
        QTest::addRow("built line %d", int(i)) << Form2::block().at(i) << -1;
    // clang-format off
    QTest::newRow("the default home page") << QStringLiteral("      Site : à venir") << 0;
    QTest::newRow("the default contact") << QStringLiteral("          Contact : à venir") << 0;
    QTest::newRow("a packager's long home page")
        << QStringLiteral("      packages.example-distribution.org/source/conwav") << 1;
    QTest::newRow("a packager's long contact")
        << QStringLiteral("          bugs.example-distribution.org/buglist.cgi?package=conwav") << 1;
    QTest::newRow("one word far too long")
        << QStringLiteral("   ") + QString(200, u'W') << 1;
    // clang-format on
}

// Every printed line fits in the client width in the window's font; what cannot fit ends in "…"
// and keeps its indentation.
void TestInfo::aboutLinesFit()
{
    QFETCH(QString, line);
    QFETCH(int, cut);
    Machine m;
    Form1 form(m.platform());
    // The main window is never shown here; the click handler opens the About window all the same.
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    const QFontMetrics metrics(about->font());
    const QString shown = Form2::fitLine(line, metrics, about->width());
    QVERIFY2(metrics.horizontalAdvance(shown) <= about->width(), qPrintable(shown));
    // trimmed() strips both ends, so this difference is the indentation only for lines without
    // trailing spaces, as the rows here are. "      Site : à venir" has 20 characters, 14 once
    // trimmed, hence 6.
    const qsizetype indent = line.size() - QStringView(line).trimmed().size();
    QVERIFY(shown.startsWith(line.left(indent)));
    // A built line (-1) may be either whole or cut: it counts as cut when fitLine() changed it,
    // and then has to meet the same rules as a line known to be too long.
    if (cut == 1 || (cut == -1 && shown != line)) {
        QVERIFY(shown.endsWith(u'…'));
        // Without its "…" the shown text must be a beginning of the line, so nothing is dropped
        // from the middle or reworded.
        QVERIFY(line.startsWith(shown.chopped(1)));
    } else {
        QCOMPARE(shown, line);
    }
    for (const Form2::PrintedLine& printed : about->printedLines())
        QVERIFY2(
            metrics.horizontalAdvance(printed.text) <= about->width(), qPrintable(printed.text));
}

// The printed lines are the window's text for a screen reader, whole even where the window cuts
// them, in print order before the button.
void TestInfo::aboutLinesReachTheScreenReader()
{
    Machine m;
    Form1 form(m.platform());
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(about);
    QVERIFY(window);
    QStringList read;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        QVERIFY(child);
        // Checks both directions: the child found at an index must report that same index.
        QCOMPARE(window->indexOfChild(child), i);
        read << child->text(QAccessible::Name);
    }
    const QStringList block = Form2::block();
    // The block's empty first line has no child, which leaves three texts and the button. The
    // button is read by a name of its own, not by its caption "O .K.".
    QCOMPARE(read,
        (QStringList { block.at(1).trimmed(), block.at(2).trimmed(), block.at(3).trimmed(),
            QStringLiteral("Fermer la fenêtre A propos") }));
    QCOMPARE(window->child(0)->role(), QAccessible::StaticText);
    // Read as the window opens, without the user looking for them.
    QCOMPARE(form.announced(), read.mid(0, 3).join(u'\n'));
}

// The help pane has a caret that Down moves one line at a time: a screen reader reads each
// line as it comes to it. Nothing can be typed into it.
void TestInfo::helpPaneReadLineByLine()
{
    Machine m;
    Form1 form(m.platform());
    form.Command5_Click();
    Form3* help = form.helpWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    ui::RichTextBox* pane = help->RichTextBox1;
    QVERIFY(pane->hasFocus());
    QCOMPARE(pane->textCursor().blockNumber(), 0);
    const QString before = pane->toPlainText();
    QTest::keyClick(pane, Qt::Key_Down);
    QTest::keyClick(pane, Qt::Key_Down);
    // The document's closing newline makes an empty third block, so two presses go from block 0 to
    // block 2. Down moves by displayed line, so this also needs both lines of text to fit the pane
    // without wrapping.
    QCOMPARE(pane->textCursor().blockNumber(), 2);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
    // The caret that assistive tools see must be the one the keys move, otherwise the wrong line
    // would be read.
    QCOMPARE(iface->textInterface()->cursorPosition(), pane->textCursor().position());
    QTest::keyClicks(pane, QStringLiteral("x"));
    QCOMPARE(pane->toPlainText(), before);
}

void TestInfo::aboutActivationFromTheMainWindowPrintsBelow()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    // Kept to show later that a new activation puts the window back in the centre.
    const QPoint centred = about->pos();

    about->move(5, 7);
    QVERIFY(activate(&form));
    QCOMPARE(about->printedLines().size(), size_t(4));
    // Only this second activation prints: the line above has just found four lines still, after
    // the focus had gone to the main window.
    QVERIFY(activate(about));

    QCOMPARE(about->pos(), centred);
    const int h = about->lineHeight();
    // CurrentY advances for lines that fall below the window too, so it reaches 8 * h even when
    // fewer than eight lines are kept.
    QCOMPARE(about->CurrentY(), 8 * h);
    // The second block lies below the first, as far as it fits in the client area.
    QStringList twice = Form2::block() + Form2::block();
    QList<int> y { 0, h, 2 * h, 3 * h, 4 * h, 5 * h, 6 * h, 7 * h };
    // Drops the expected lines that would start at or below the bottom edge, keeping texts and
    // positions in step. With a height of 135 and h = 20, the line at 140 goes and seven remain.
    // The line at 0 ends the loop before the list is empty.
    while (y.last() >= about->height()) {
        y.removeLast();
        twice.removeLast();
    }
    QCOMPARE(texts(*about), fitted(*about, twice));
    QCOMPARE(positions(*about), y);

    // Coming from the Help window counts as well.
    form.Command5_Click();
    QVERIFY(QTest::qWaitForWindowActive(form.helpWindow()));
    QVERIFY(activate(about));
    // Third activation from another window of the program: 3 blocks of 4 lines.
    QCOMPARE(about->CurrentY(), 12 * h);

    // "A Propos" on the open window brings it to the front: that, too, is an activation.
    QVERIFY(activate(&form));
    form.Command4_Click();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QCOMPARE(form.aboutWindow(), about);
    QCOMPARE(about->CurrentY(), 16 * h);
    // Far below the bottom edge by now: nothing more is kept.
    QVERIFY(about->printedLines().back().y < about->height());
}

// The program getting the focus back from another program is no activation: the About window
// stays where the user put it and prints nothing.
void TestInfo::aboutFocusBackFromAnotherProgramPrintsNothing()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    // Away from the centre, so that an unwanted recentring would show in the position.
    about->move(5, 7);

    // What the window system tells the program when another program takes the focus and gives
    // it back; the offscreen platform has no other program to switch to.
    emit qGuiApp->focusWindowChanged(nullptr);
    // The focus comes here from no window at all, not from another window of the program; that is
    // what sets this apart from an activation that prints.
    emit qGuiApp->focusWindowChanged(about->windowHandle());

    QCOMPARE(about->pos(), QPoint(5, 7));
    QCOMPARE(about->CurrentY(), 4 * about->lineHeight());
}

// The printed lines are yellow on green, and a repaint keeps them.
void TestInfo::aboutLinesStayThroughARepaint()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));

    const QImage image = about->grab().toImage();
    // A spot near the top right corner, level with the empty first line, so it shows the plain
    // background.
    QCOMPARE(image.pixelColor(image.width() - 2, 2), QColor(0, 128, 0));
    const QList<int> yellow = rowsWith(image, QColor(255, 255, 0));
    const int h = about->lineHeight();
    QVERIFY(!yellow.isEmpty());
    // Nothing on the empty first line; the text starts on the second.
    QVERIFY(yellow.first() >= h);
    QVERIFY(yellow.first() < 2 * h);

    about->repaint();
    // Comparing rows catches lines lost by the repaint as well as lines printed a second time.
    QCOMPARE(rowsWith(about->grab().toImage(), QColor(255, 255, 0)), yellow);
}

void TestInfo::aboutUnloadThenAProposPrintsFromTheTop_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("O .K.") << false;
    QTest::newRow("close box") << true;
}

void TestInfo::aboutUnloadThenAProposPrintsFromTheTop()
{
    QFETCH(bool, closeBox);
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    // A QPointer turns null when the window is deleted, which lets the test tell a destroyed
    // window from a hidden one.
    QPointer<Form2> about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QVERIFY(activate(&form));
    QVERIFY(activate(about));
    // Two blocks are printed before closing, so a position carried over to the next window would
    // show as something other than 0 to 3 * h.
    QCOMPARE(about->CurrentY(), 8 * about->lineHeight());

    if (closeBox)
        about->close();
    else
        QTest::mouseClick(about->Command1, Qt::LeftButton);
    // Retries while running the event loop, since the deletion need not have happened when the
    // click or close() returns.
    QTRY_VERIFY(!about);
    // The main window must have let go of its pointer too, or the next click would use a deleted
    // window.
    QVERIFY(!form.aboutWindow());

    form.Command4_Click();
    Form2* again = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(again));
    const int h = again->lineHeight();
    QCOMPARE(positions(*again), (QList<int> { 0, h, 2 * h, 3 * h }));
}

void TestInfo::smallScreenGivesNegativePositions()
{
    Machine m;
    // Smaller than both windows. For outer sizes of 221 x 135 and 442 x 563, Left and Top come to
    // -907.5 and -562.5 for About, -2565 and -3772.5 for Help: the centring must not stop at 0.
    m.screen = QSize(100, 60);
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));

    form.Command4_Click();
    Form2* about = form.aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QVERIFY(about->Top() < 0);
    QVERIFY(about->Left() < 0);
    QCOMPARE(about->Left(), float(expectedCentre(m.screen, about->frameGeometry().size()).x()));
    QVERIFY(about->pos().x() < 0 && about->pos().y() < 0);

    form.Command5_Click();
    Form3* help = form.helpWindow();
    QVERIFY(help->Top() < 0);
    QVERIFY(help->Left() < 0);
    QCOMPARE(help->Top(), float(expectedCentre(m.screen, help->frameGeometry().size()).y()));
    QVERIFY(help->pos().x() < 0 && help->pos().y() < 0);
}

void TestInfo::helpWindowLayout()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command5_Click();
    Form3* help = form.helpWindow();
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    QCOMPARE(help->windowTitle(), QStringLiteral("Aide"));
    // 6630 / 15 = 442 and 8445 / 15 = 563.
    QCOMPARE(help->size(), QSize(442, 563)); // 6630 x 8445
    QCOMPARE(help->palette().color(QPalette::Window), QColor(64, 0, 64));
    QCOMPARE(help->RichTextBox1->geometry(), QRect(8, 8, 425, 489));
    QCOMPARE(help->RichTextBox1->palette().color(QPalette::Base), QColor(192, 192, 192));
    QCOMPARE(help->RichTextBox1->font().pointSizeF(), 8.25);
    QVERIFY(help->RichTextBox1->font().bold());
    QVERIFY(help->RichTextBox1->isReadOnly());
    QCOMPARE(help->RichTextBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(help->Command1->text(), QStringLiteral("O. K.")); // not "O .K."
    QCOMPARE(help->Command1->geometry(), QRect(160, 512, 113, 41));
    QCOMPARE(help->Command1->font().pointSizeF(), 17.25);
    QVERIFY(!help->Command1->isDefault());
    QVERIFY(!help->Command1->autoDefault());
    QCOMPARE(help->windowIcon().availableSizes(), (QList<QSize> { { 32, 32 }, { 16, 16 } }));
    // The pane has the focus first, the button comes next.
    QCOMPARE(QApplication::focusWidget(), help->RichTextBox1);
    // Tab has to leave the pane rather than be taken as text, or the button could not be reached
    // this way from the keyboard.
    QTest::keyClick(help->RichTextBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), help->Command1);
    QVERIFY(!help->isModal());
}

void TestInfo::helpOpensCentredWithTheDocument_data()
{
    QTest::addColumn<QByteArray>("document"); // empty: no Lisez.moi at all
    // Added to the program's folder as the Platform gives it, to vary how that path ends.
    QTest::addColumn<QString>("folderSuffix");
    QTest::addColumn<QString>("shows");
    // clang-format off
    QTest::newRow("the help document")
        << QByteArray("AIDE\nLa qualit\xc3\xa9.\n") << QString() << QStringLiteral("AIDE\nLa qualité.\n");
    QTest::newRow("folder text ending in a separator is used as it stands")
        << QByteArray("AIDE\n") << QStringLiteral("/") << QStringLiteral("AIDE\n");
    QTest::newRow("missing Lisez.moi still opens the window")
        << QByteArray() << QString() << QStringLiteral("Le document Lisez.moi est introuvable.");
    // clang-format on
}

void TestInfo::helpOpensCentredWithTheDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, folderSuffix);
    QFETCH(QString, shows);
    Machine m;
    // The Machine has already written a document, so the row without one has to remove it.
    if (document.isEmpty())
        QVERIFY(QFile::remove(m.program + QStringLiteral("/Lisez.moi")));
    else
        m.writeHelp(document);
    Platform p = m.platform();
    // Only the Platform's copy changes; m.program stays as it was for the test's own file paths.
    p.programDir += folderSuffix;
    Form1 form(std::move(p));
    form.show();
    QVERIFY(activate(&form));

    form.Command5_Click();
    Form3* help = form.helpWindow();
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    QVERIFY(help->isVisible());
    // The name is the folder's text plus "\Lisez.moi", with nothing tidied: the second row yields
    // "program/\Lisez.moi" and must still find the file.
    QCOMPARE(
        help->RichTextBox1->FileName(), m.program + folderSuffix + QStringLiteral("\\Lisez.moi"));
    QCOMPARE(help->RichTextBox1->toPlainText(), shows);
    const QPointF centre = expectedCentre(m.screen, help->frameGeometry().size());
    QCOMPARE(help->Left(), float(centre.x()));
    QCOMPARE(help->Top(), float(centre.y()));
    QCOMPARE(help->pos(), QPoint(qRound(centre.x() / 15), qRound(centre.y() / 15)));
}

void TestInfo::helpAgainKeepsPositionAndPane()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command5_Click();
    Form3* help = form.helpWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    const QString shown = help->RichTextBox1->toPlainText();

    help->move(10, 20);
    // The file changes while the window is open, so a reload on the second click would show in the
    // pane.
    m.writeHelp("UNE AUTRE AIDE\n");
    QVERIFY(activate(&form));
    form.Command5_Click();

    QCOMPARE(form.helpWindow(), help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    // Unlike the About window, an open Help window is not centred again when it is brought back.
    QCOMPARE(help->pos(), QPoint(10, 20));
    QCOMPARE(help->RichTextBox1->toPlainText(), shown);
}

void TestInfo::helpOkThenAideLoadsAfresh()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command5_Click();
    QPointer<Form3> help = form.helpWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    const QPoint centred = help->pos();
    help->move(10, 20);

    QTest::mouseClick(help->Command1, Qt::LeftButton);
    QTRY_VERIFY(!help);
    QVERIFY(!form.helpWindow());

    m.writeHelp("UNE AUTRE AIDE\n");
    form.Command5_Click();
    QVERIFY(form.helpWindow());
    // Checked straight after the click, with no wait for activation: the new window must already
    // be placed and filled when the handler returns.
    QCOMPARE(form.helpWindow()->pos(), centred);
    QCOMPARE(form.helpWindow()->RichTextBox1->toPlainText(), QStringLiteral("UNE AUTRE AIDE\n"));
}

void TestInfo::closingTheMainWindowClosesBoth()
{
    Machine m;
    Form1 form(m.platform());
    form.show();
    QVERIFY(activate(&form));
    form.Command4_Click();
    form.Command5_Click();
    QPointer<Form2> about = form.aboutWindow();
    QPointer<Form3> help = form.helpWindow();
    QVERIFY(about && help);
    // Off the screen, so closing is also tried on a window the user could no longer see.
    help->move(-300, 4000);

    QVERIFY(form.close());
    QVERIFY(m.ended);
    // By the time close() returns, the window must be gone from view, whether hidden or already
    // deleted; the deletion itself may follow later and is waited for below.
    QVERIFY(!about || !about->isVisible());
    QVERIFY(!help || !help->isVisible());
    QTRY_VERIFY(!about && !help);
}

// The help that ships with the program names every status message, the drive option, the quality
// folders and the output folder.
void TestInfo::helpDocumentExplainsTheProgram()
{
    // Reads the real document from the folder named in the environment; if the variable is unset
    // the path becomes "/Lisez.moi" and the test normally stops at the open.
    QFile file(qEnvironmentVariable("CONWAV_DOCUMENTS_DIR") + QStringLiteral("/Lisez.moi"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding takes place in this conversion to QString, so hasError() means something only
    // after it.
    const QString help = utf8(bytes);
    QVERIFY(!utf8.hasError());

    // clang-format off
    const QStringList messages { msg::DossierExiste, msg::PeripheriqueIndisponible,
        msg::SelectionnezPistes, msg::EvaluationEnCours, msg::TailleAvant, msg::TailleApres,
        msg::ConversionDebut, msg::ConversionPiste, msg::ErreurLecture, msg::ConversionTerminee,
        msg::conversionTerminee(1), msg::conversionTerminee(2), msg::Audition, msg::RienAEcouter, msg::ImpossibleDeJouer };
    // These must appear in the help word for word, apart from spaces at either end; changing an
    // option's form, a folder's name or a message means updating the document as well.
    const QStringList facts { QStringLiteral("--drive X:=DOSSIER"), QStringLiteral("e: [CD audio]"),
        QStringLiteral("Mono | Stereo"), QStringLiteral("8Bit | 16Bit"),
        QStringLiteral("11025Hz | 22050Hz | 44100Hz"), QStringLiteral("$TMPDIR/ConWav"),
        QStringLiteral("/tmp/ConWav"), names::OutputFolder };
    // clang-format on
    for (const QString& text : messages + facts)
        QVERIFY2(help.contains(text.trimmed()), qPrintable(text));
}

// Creates a QApplication, which widgets need, before running the tests.
QTEST_MAIN(TestInfo)
#include "test_info.moc"
