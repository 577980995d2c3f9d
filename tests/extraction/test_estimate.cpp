/*
 * Tests the size estimate that Command1_Click writes to the status box Text1. Each test builds its
 * own Machine and a Form1 on it, lays out WAV files of chosen lengths, lists .cda entries in
 * List1, clicks, and compares the text shown with estimate(units) or an error message. Where the
 * sequence of texts matters, a StatusLog is attached after the list is filled and before the
 * click, so it holds the texts of that run. Two tests click again on the same form after files or
 * entries have changed, since the later result must owe nothing to the earlier one.
 */
#include "app/messages.h"
#include "machine.h"
#include "tests/notregularfiles.h"

#include <QPushButton>

using namespace conwav;
using conwav::testing::FifoWatchdog;
using conwav::testing::Machine;
using conwav::testing::Special;
using conwav::testing::StatusLog;

namespace {

// Written as the folder path that Machine::track takes. It agrees with the combo texts Form1
// starts with, so tests that leave the combos alone must put their files here.
const QString kQuality = QStringLiteral("Mono/8Bit/11025Hz");

// Builds the expected success text from the two message parts, so a reworded message needs no
// change here. The caller works out the units: the total in bytes divided by 1024000, with the
// fraction dropped.
QString estimate(qint64 units)
{
    return msg::TailleAvant + QString::number(units) + msg::TailleApres;
}

// After every path the estimate leaves "&Quitter" and "&Ecouter" disabled, the other three as
// they were, and the default pointer.
void checkButtonsAfter(const Form1& form)
{
    // QVERIFY and QCOMPARE return only from this helper when they fail: the test is marked as
    // failed, but its caller runs on.
    QVERIFY(!form.Command2->isEnabled());
    QVERIFY(!form.Command3->isEnabled());
    QVERIFY(form.Command1->isEnabled());
    QVERIFY(form.Command6->isEnabled());
    QVERIFY(form.Command7->isEnabled());
    QCOMPARE(form.MousePointer(), 0);
}

// 16777 units of 1024000 bytes, a multiple of 8192 just below 2^34: a float holds it exactly,
// and its neighbours are 1024 apart.
constexpr qint64 kM = qint64(16777) * 1024000;

} // namespace

// QTest finds the tests through the meta-object, so they must stay private slots, and it pairs
// each test with the slot of the same name plus "_data".
class TestEstimate : public QObject {
    Q_OBJECT
private slots:
    void totals_data();
    void totals();
    void emptySelection();
    void missingFile_data();
    void missingFile();
    void currentQualityAndDrive();
    void changedBetweenEstimates_data();
    void changedBetweenEstimates();
    void selectionChangedBetweenEstimates_data();
    void selectionChangedBetweenEstimates();
    void statusLineAsSetPlainText();
};

// The lengths are in list order, which matters for the two float rows. In the first of them, kM -
// 2 already rounds to kM and the extra byte changes nothing, so 16777 units are shown where the
// exact sum, kM - 1, would give 16776.
void TestEstimate::totals_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<qint64>("units");

    // clang-format off
    QTest::newRow("below one unit") << QList<qint64> { 1000 } << qint64(0);
    // The fraction is dropped, not rounded: 1023999 / 1024000 is just under 1 and shows as 0.
    QTest::newRow("one unit less a byte") << QList<qint64> { 1023999 } << qint64(0);
    QTest::newRow("exactly one unit") << QList<qint64> { 1024000 } << qint64(1);
    QTest::newRow("two units less a byte") << QList<qint64> { 2047999 } << qint64(1);
    // 1048575 / 1024000 is about 1.02 and gives 1; a divisor of 1048576 would give 0.
    QTest::newRow("units of 1000 x 1024, not 1024 x 1024") << QList<qint64> { 1048575 } << qint64(1);
    // The lengths are added before the division: 2100000 / 1024000 gives 2, while dividing file by
    // file would give 0 + 0 + 0.
    QTest::newRow("summed over files") << QList<qint64> { 600000, 500000, 1000000 } << qint64(2);
    // 3221225472 bytes do not fit a signed 32-bit length. Divided by 1024000 they make 3145.7,
    // hence 3145.
    QTest::newRow("a file over 2 GiB") << QList<qint64> { qint64(3) << 30 } << qint64(3145);
    // Above 2^24 the float total rounds at each addition: these totals differ from the exact sum.
    QTest::newRow("float total rounds up to a unit") << QList<qint64> { kM - 2, 1 } << qint64(16777);
    // kM - 1024 is held exactly. Each 400 is less than half the spacing of 1024, so the total
    // falls back to kM - 1024 three times and gives 16776; the exact sum, kM + 176, would give
    // 16777.
    QTest::newRow("small files vanish in a large total") << QList<qint64> { kM - 1024, 400, 400, 400 } << qint64(16776);
    // clang-format on
}

void TestEstimate::totals()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(qint64, units);
    Machine m;
    Form1 form(m.platform());
    // The files are Piste01.wav, Piste02.wav and so on, while the entries are piste01.cda,
    // piste02.cda: the estimate has to derive the WAV name from the entry before it can measure
    // anything.
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        const QString name = QStringLiteral("Piste%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        Machine::sparse(m.track(kQuality, name + QStringLiteral(".wav")), lengths.at(i));
        form.List1->AddItem(name.toLower() + QStringLiteral(".cda"));
    }
    // Attached right before the click because the comparison below is exact: one text more or less
    // fails it.
    StatusLog log(form);
    form.Command1_Click();
    QCOMPARE(log.texts, (QStringList { msg::EvaluationEnCours, estimate(units) }));
    // The hourglass shows from just after the first text until the result is written.
    QCOMPARE(log.pointers, (QList<int> { 0, 11 }));
    checkButtonsAfter(form);
    // An estimate only measures, so it must leave no output file behind.
    QVERIFY(m.outputFiles().isEmpty());
}

// With an empty list the click asks for a selection instead of showing a total of 0, yet sourc is
// still set from the combos and the drive. The same form is then used again, so the refused run
// must leave it able to estimate.
void TestEstimate::emptySelection()
{
    Machine m;
    Form1 form(m.platform());
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::SelectionnezPistes);
    checkButtonsAfter(form);
    QCOMPARE(form.sourc, QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\"));

    // The same entry twice counts twice, and an estimate can be repeated.
    Machine::sparse(m.track(kQuality, QStringLiteral("Piste01.wav")), 600000);
    // 600000 bytes counted twice make 1200000, which is one unit; counted once they would show 0.
    form.List1->AddItem(QStringLiteral("Piste01.cda"));
    form.List1->AddItem(QStringLiteral("Piste01.cda"));
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), estimate(1));
    checkButtonsAfter(form);
}

// The text shown after ErreurLecture is the derived WAV name, capital included, or the entry as it
// stands when it is too short to give one, as "p2" is.
void TestEstimate::missingFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<Special>("special"); // what stands under the entry's WAV name
    QTest::newRow("missing WAV file") << "piste02.cda"
                                      << "Piste02.wav" << Special::None;
    QTest::newRow("entry too short for a WAV name") << "p2"
                                                    << "p2" << Special::None;
    QTest::newRow("a FIFO") << "piste02.cda"
                            << "Piste02.wav" << Special::Fifo;
    QTest::newRow("a unix socket") << "piste02.cda"
                                   << "Piste02.wav" << Special::Socket;
    QTest::newRow("a device") << "piste02.cda"
                              << "Piste02.wav" << Special::Device;
}

// A file that cannot be measured ends the estimate: no partial total is ever shown. A special
// file has no length to measure, and the estimate never waits on one.
void TestEstimate::missingFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    QFETCH(Special, special);
    Machine m;
    Form1 form(m.platform());
    // The failing entry stands between two good ones of 5000000 bytes. A total stopped at the
    // failure would show 4 units and one that skipped it 9, so both mistakes differ from the
    // expected error text.
    Machine::sparse(m.track(kQuality, QStringLiteral("Piste01.wav")), 5000000);
    Machine::sparse(m.track(kQuality, QStringLiteral("Piste03.wav")), 5000000);
    const QByteArray second = QFile::encodeName(m.track(kQuality, QStringLiteral("Piste02.wav")));
    makeSpecial(second, special);
    // Opening a FIFO for reading blocks until a writer comes, which would hang the test, so the
    // watchdog must be in place before the click.
    FifoWatchdog watchdog(second);
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.List1->AddItem(entry);
    form.List1->AddItem(QStringLiteral("piste03.cda"));
    StatusLog log(form);
    form.Command1_Click();
    QVERIFY(!watchdog.fired());
    // Exactly two texts: the good third entry must not replace the error or add a total after it.
    QCOMPARE(log.texts, (QStringList { msg::EvaluationEnCours, msg::ErreurLecture + shown }));
    checkButtonsAfter(form);
}

// The estimate reads the combo texts and the drive text of the moment it runs.
void TestEstimate::currentQualityAndDrive()
{
    Machine m;
    Form1 form(m.platform());
    // Three units under one quality on E: and five under another on F:, so the total alone tells
    // which folder was measured.
    Machine::sparse(m.track(QStringLiteral("Stereo/16Bit/22050Hz"), QStringLiteral("Piste01.wav")),
        3 * 1024000);
    Machine::sparse(m.other + QStringLiteral("/Mono/8Bit/11025Hz/Piste01.wav"), 5 * 1024000);
    form.List1->AddItem(QStringLiteral("piste01.cda"));

    // These are the texts the user sees, with accent and spaces; the estimate must turn them into
    // the plain folder names checked below.
    testing::setQuality(
        form, QStringLiteral("Stéréo"), QStringLiteral("16 bits"), QStringLiteral("22050 Hz"));
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), estimate(3));
    QCOMPARE(form.sourc, QStringLiteral("E:\\Stereo\\16Bit\\22050Hz\\"));
    // Each part keeps its trailing backslash, so sourc is the drive, a backslash and these three
    // joined in this order.
    QCOMPARE(form.monster, QStringLiteral("Stereo\\"));
    QCOMPARE(form.H16bit, QStringLiteral("16Bit\\"));
    QCOMPARE(form.Herz, QStringLiteral("22050Hz\\"));

    testing::setQuality(
        form, QStringLiteral("Mono"), QStringLiteral("8 bits"), QStringLiteral("11025 Hz"));
    // Same form, new drive and quality: a folder kept from the first run would show 3 again
    // instead of 5.
    form.lecteur = QStringLiteral("F:");
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), estimate(5));
    QCOMPARE(form.sourc, QStringLiteral("F:\\Mono\\8Bit\\11025Hz\\"));
}

// Before the change the tracks hold 1 and 2 units. Growing, adding or recasing gives the second
// one 4, so 1 + 4 = 5; the new folder holds 2 + 2 = 4. The errors name Piste02.wav, the name
// derived from the entry, not the lower-case name on disk.
void TestEstimate::changedBetweenEstimates_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after");

    // clang-format off
    QTest::newRow("file removed") << "remove" << msg::ErreurLecture + QStringLiteral("Piste02.wav");
    QTest::newRow("file renamed away") << "rename" << msg::ErreurLecture + QStringLiteral("Piste02.wav");
    QTest::newRow("file grown") << "grow" << estimate(5);
    // Both spellings exist in this case, piste02.wav with 2 units and Piste02.wav with 4: a result
    // of 5 means the exact spelling wins, 3 that the other was measured.
    QTest::newRow("file spelled exactly added beside") << "exact" << estimate(5);
    QTest::newRow("file put back in another case") << "recase" << estimate(5);
    QTest::newRow("quality folder replaced") << "folder" << estimate(4);
    // clang-format on
}

// A tree spelt in lower case, as CD file systems show it, estimated twice: what changed in
// between is seen by the second estimate.
void TestEstimate::changedBetweenEstimates()
{
    QFETCH(QString, change);
    QFETCH(QString, after);
    Machine m;
    const QString root = m.dir.filePath(QStringLiteral("lower"));
    const QString quality = root + QStringLiteral("/mono/8bit/11025hz");
    QVERIFY(QDir().mkpath(quality));
    Machine::sparse(quality + QStringLiteral("/piste01.wav"), 1024000);
    Machine::sparse(quality + QStringLiteral("/piste02.wav"), 2 * 1024000);
    Platform platform = m.platform();
    // The drive is mapped before the form is built on this platform, and lecteur then selects it.
    platform.files->drives().map(u'G', QFile::encodeName(root));
    Form1 form(platform);
    form.lecteur = QStringLiteral("G:");
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.List1->AddItem(QStringLiteral("piste02.cda"));
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), estimate(3));
    // Repeated with nothing changed, the estimate must give the same total; only then is a change
    // tried.
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), estimate(3));

    const QString second = quality + QStringLiteral("/piste02.wav");
    if (change == u"remove") {
        QVERIFY(QFile::remove(second));
    } else if (change == u"rename") {
        QVERIFY(QFile::rename(second, quality + QStringLiteral("/autre.wav")));
    } else if (change == u"grow") {
        // The path stays the same and only the length changes, so a length remembered from an
        // earlier run would show as 3.
        Machine::sparse(second, 4 * 1024000);
    } else if (change == u"exact") {
        Machine::sparse(quality + QStringLiteral("/Piste02.wav"), 4 * 1024000);
    } else if (change == u"recase") {
        // The lower-case file goes first, so that PISTE02.WAV is the only match left.
        QVERIFY(QFile::remove(second));
        Machine::sparse(quality + QStringLiteral("/PISTE02.WAV"), 4 * 1024000);
    } else if (change == u"folder") {
        // The old folder keeps its files under another name, and the new one differs from it only
        // in the case of "HZ". A path remembered from before leads nowhere now.
        QVERIFY(QDir().rename(quality, quality + QStringLiteral("-old")));
        const QString replaced = root + QStringLiteral("/mono/8bit/11025HZ");
        QVERIFY(QDir().mkpath(replaced));
        Machine::sparse(replaced + QStringLiteral("/Piste01.wav"), 2 * 1024000);
        Machine::sparse(replaced + QStringLiteral("/Piste02.wav"), 2 * 1024000);
    }
    form.Command1_Click();
    QCOMPARE(form.Text1->toPlainText(), after);
    checkButtonsAfter(form);
}

// The three files hold 1, 2 and 4 units, and the list starts with the first two, 3 in all. Adding
// the third gives 7, and dropping the first leaves 2.
void TestEstimate::selectionChangedBetweenEstimates_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after");

    // clang-format off
    QTest::newRow("entry added") << "add" << estimate(7);
    QTest::newRow("first entry removed") << "remove" << estimate(2);
    QTest::newRow("entry's text changed") << "text" << estimate(6);
    QTest::newRow("entry changed to a missing track") << "missing" << msg::ErreurLecture + QStringLiteral("Piste09.wav");
    QTest::newRow("entry changed to one too short") << "short" << msg::ErreurLecture + QStringLiteral("p3");
    QTest::newRow("entries again, in another order, one twice") << "reorder" << estimate(5);
    QTest::newRow("selection emptied") << "clear" << msg::SelectionnezPistes;
    // clang-format on
}

// The selection, not only the files, may change between two estimates on a tree spelt in lower
// case: the second estimate goes by the entries listed when it runs.
void TestEstimate::selectionChangedBetweenEstimates()
{
    QFETCH(QString, change);
    QFETCH(QString, after);
    Machine m;
    const QString root = m.dir.filePath(QStringLiteral("lower"));
    const QString quality = root + QStringLiteral("/mono/8bit/11025hz");
    QVERIFY(QDir().mkpath(quality));
    Machine::sparse(quality + QStringLiteral("/piste01.wav"), 1024000);
    Machine::sparse(quality + QStringLiteral("/piste02.wav"), 2 * 1024000);
    Machine::sparse(quality + QStringLiteral("/piste03.wav"), 4 * 1024000);
    Platform platform = m.platform();
    platform.files->drives().map(u'G', QFile::encodeName(root));
    Form1 form(platform);
    form.lecteur = QStringLiteral("G:");
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.List1->AddItem(QStringLiteral("piste02.cda"));
    for (int i = 0; i < 2; ++i) {
        form.Command1_Click();
        QCOMPARE(form.Text1->toPlainText(), estimate(3));
    }

    if (change == u"add") {
        form.List1->AddItem(QStringLiteral("piste03.cda"));
    } else if (change == u"remove") {
        form.List1->RemoveItem(0);
    } else if (change == u"text") {
        // The entry is edited in place, so the list still has two entries and only the text tells
        // of the change: 4 + 2 = 6.
        form.List1->item(0)->setText(QStringLiteral("piste03.cda"));
    } else if (change == u"missing") {
        form.List1->item(1)->setText(QStringLiteral("piste09.cda"));
    } else if (change == u"short") {
        form.List1->item(1)->setText(QStringLiteral("p3"));
    } else if (change == u"reorder") {
        // Entries count as often as they are listed: 2 + 2 + 1 = 5.
        form.List1->Clear();
        form.List1->AddItem(QStringLiteral("piste02.cda"));
        form.List1->AddItem(QStringLiteral("piste02.cda"));
        form.List1->AddItem(QStringLiteral("piste01.cda"));
    } else if (change == u"clear") {
        form.List1->Clear();
    }
    // Attached after the first two estimates, so that their texts are not in the log.
    StatusLog log(form);
    form.Command1_Click();
    QCOMPARE(log.texts.last(), after);
    QCOMPARE(form.announced(), after);
    checkButtonsAfter(form);
}

// The status line after an estimate is as setPlainText leaves it, painted the same: whatever the
// user typed or selected there is gone, the cursor is at the start, nothing can be undone.
void TestEstimate::statusLineAsSetPlainText()
{
    Machine m;
    Form1 form(m.platform());
    Machine::sparse(m.track(kQuality, QStringLiteral("Piste01.wav")), 3 * 1024000);
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Text1->setFocus();
    form.Text1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text1, QStringLiteral(" tape"));
    // Confirms that there is something to undo; without it the check after the estimate would
    // prove nothing.
    QVERIFY(form.Text1->document()->isUndoAvailable());
    // KeepAnchor leaves the anchor at the end while the cursor goes to the start, which selects
    // the whole text.
    form.Text1->moveCursor(QTextCursor::Start, QTextCursor::KeepAnchor);

    StatusLog log(form);
    form.Command1_Click();
    QCOMPARE(log.texts, (QStringList { msg::EvaluationEnCours, estimate(3) }));
    const QTextCursor cursor = form.Text1->textCursor();
    QCOMPARE(cursor.position(), 0);
    QCOMPARE(cursor.anchor(), 0);
    QVERIFY(!form.Text1->document()->isUndoAvailable());
    QVERIFY(!form.Text1->document()->isModified());
    // Taken before setPlainText puts the reference text in the same box; in the other order the
    // reference would be compared with itself.
    const QImage ours = form.Text1->grab().toImage();

    form.Text1->setPlainText(estimate(3));
    QCOMPARE(form.Text1->grab().toImage(), ours);
}

// Form1 is made of widgets, so this main must create a QApplication. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEstimate)
#include "test_estimate.moc"
