#include "app/messages.h"
#include "machine.h"
#include "platform/ui/progressbar.h"
#include "tests/notregularfiles.h"

#include <QPushButton>

#include <csignal>
#include <sys/resource.h>

using namespace conwav;
using conwav::testing::FifoWatchdog;
using conwav::testing::Machine;
using conwav::testing::Special;
using conwav::testing::StatusLog;

namespace {

const QString kQuality = QStringLiteral("Mono/8Bit/11025Hz");
const QString kDone = QStringLiteral("Conversion terminée. Résultat en C:\\Windows\\Temp\\ConWav");
const QString kFirst = QStringLiteral("conversion en cours");
const QString kOneMissing = QStringLiteral(
    "Conversion terminée, 1 fichier non copié. Résultat en C:\\Windows\\Temp\\ConWav");

QString converting(const QString& entry)
{
    return QStringLiteral("Conversion en cours: ") + entry;
}

QString failed(const QString& wav)
{
    return QStringLiteral("Erreur de lecture: ") + wav;
}

QByteArray bytesOf(char c, int size)
{
    return QByteArray(size, c) + QByteArray::number(size);
}

// After a conversion, or an empty selection: "&Restaurer" and "&Ecouter" enabled, "&Evaluer" and
// "&Convertir" disabled, "&Quitter" untouched, and the default pointer.
void checkButtonsAfter(const Form1& form, bool quitterEnabled = true)
{
    QVERIFY(!form.Command1->isEnabled());
    QVERIFY(!form.Command6->isEnabled());
    QVERIFY(form.Command7->isEnabled());
    QVERIFY(form.Command3->isEnabled());
    QCOMPARE(form.Command2->isEnabled(), quitterEnabled);
    QCOMPARE(form.MousePointer(), 0);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

} // namespace

class TestConversion : public QObject {
    Q_OBJECT
private slots:
    void threeTracks();
    void barSteps_data();
    void barSteps();
    void failedCopiesGoOn_data();
    void failedCopiesGoOn();
    void outcomes_data();
    void outcomes();
    void outputFolderMissing();
    void twoQualitiesLeaveOneFile();
    void failingCopyKeepsEarlierFile();
    void emptySelection();
    void closeWaitsForTheRun();
};

void TestConversion::threeTracks()
{
    Machine m;
    Form1 form(m.platform());
    const QString quality = QStringLiteral("Stereo/16Bit/44100Hz");
    const QStringList entries { QStringLiteral("piste01.cda"), QStringLiteral("Piste02.CDA"),
        QStringLiteral("piste03.cda") };
    const QStringList wavs { QStringLiteral("Piste01.wav"), QStringLiteral("Piste02.wav"),
        QStringLiteral("Piste03.wav") };
    for (int i = 0; i < 3; ++i) {
        Machine::write(m.track(quality, wavs.at(i)), bytesOf(char('a' + i), 70000 * (i + 1)));
        form.List1->AddItem(entries.at(i));
    }
    // Also a file of another quality, which must not be taken.
    Machine::write(m.track(kQuality, wavs.at(0)), "wrong quality");
    testing::setQuality(
        form, QStringLiteral("Stéréo"), QStringLiteral("16 bits"), QStringLiteral("44100 Hz"));

    StatusLog log(form);
    form.Command6_Click();

    QCOMPARE(log.texts,
        (QStringList { kFirst, converting(entries.at(0)), converting(entries.at(1)),
            converting(entries.at(2)), kDone }));
    // The hourglass shows while each track is named; the default pointer is back before the
    // completion message.
    QCOMPARE(log.pointers, (QList<int> { 0, 11, 11, 11, 0 }));
    QCOMPARE(m.outputFiles(), wavs);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(Machine::read(m.out + u'/' + wavs.at(i)), bytesOf(char('a' + i), 70000 * (i + 1)));
    }
    QCOMPARE(form.cible, QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste03.wav"));
    QCOMPARE(form.ProgressBar1->Value(), form.ProgressBar1->Max());
    checkButtonsAfter(form);
}

void TestConversion::barSteps_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<float>("value");

    // The bar runs from 0.0001 to 100; each step is rounded to a float, and so is each sum.
    QTest::newRow("one entry: Min to Max in one step") << 1 << 100.0f;
    QTest::newRow("three entries end at Max") << 3 << 100.0f;
    QTest::newRow("seven entries end just below Max") << 7 << 99.99999237060547f;
    QTest::newRow("ten entries: the last step overshoots and is refused")
        << 10 << 90.0000228881836f;
}

// The same entry over and over: each run copies it again and the bar advances each time.
void TestConversion::barSteps()
{
    QFETCH(int, entries);
    QFETCH(float, value);
    Machine m;
    Form1 form(m.platform());
    Machine::write(m.track(kQuality, QStringLiteral("Piste01.wav")), "RIFF");
    for (int i = 0; i < entries; ++i)
        form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.ProgressBar1->setValue(50);
    StatusLog log(form);
    form.Command6_Click();
    QCOMPARE(form.ProgressBar1->Value(), value);
    QCOMPARE(log.texts.size(), entries + 2);
    QCOMPARE(log.texts.last(), kDone);
    QCOMPARE(m.outputFiles(), QStringList { QStringLiteral("Piste01.wav") });
}

void TestConversion::failedCopiesGoOn_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");
    QTest::addColumn<Special>("special"); // what stands under the failing entry's WAV name
    QTest::newRow("middle file missing") << "piste02.cda"
                                         << "Piste02.wav" << 1 << Special::None;
    QTest::newRow("last file missing") << "piste02.cda"
                                       << "Piste02.wav" << 2 << Special::None;
    QTest::newRow("middle entry too short") << "p2"
                                            << "p2" << 1 << Special::None;
    QTest::newRow("a FIFO is not waited on") << "piste02.cda"
                                             << "Piste02.wav" << 1 << Special::Fifo;
    QTest::newRow("a unix socket") << "piste02.cda"
                                   << "Piste02.wav" << 1 << Special::Socket;
    QTest::newRow("a device is not read") << "piste02.cda"
                                          << "Piste02.wav" << 1 << Special::Device;
}

// A copy that fails names its WAV file and the run goes on; the bar still advances.
void TestConversion::failedCopiesGoOn()
{
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    QFETCH(int, position);
    QFETCH(Special, special);
    Machine m;
    Form1 form(m.platform());
    Machine::write(m.track(kQuality, QStringLiteral("Piste01.wav")), "one");
    Machine::write(m.track(kQuality, QStringLiteral("Piste03.wav")), "three");
    const QByteArray failing = QFile::encodeName(m.track(kQuality, QStringLiteral("Piste02.wav")));
    makeSpecial(failing, special);
    FifoWatchdog watchdog(failing);
    QStringList entries { QStringLiteral("piste01.cda"), QStringLiteral("piste03.cda") };
    entries.insert(position, entry);
    for (const QString& e : entries)
        form.List1->AddItem(e);

    StatusLog log(form);
    form.Command6_Click();
    QVERIFY(!watchdog.fired());

    QStringList expected { kFirst };
    for (const QString& e : entries) {
        expected.append(converting(e));
        if (e == entry)
            expected.append(failed(shown));
    }
    expected.append(kOneMissing);
    QCOMPARE(log.texts, expected);
    QCOMPARE(m.outputFiles(),
        (QStringList { QStringLiteral("Piste01.wav"), QStringLiteral("Piste03.wav") }));
    QCOMPARE(form.ProgressBar1->Value(), form.ProgressBar1->Max());
    QCOMPARE(form.cible, QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste03.wav"));
    checkButtonsAfter(form);
}

void TestConversion::outcomes_data()
{
    QTest::addColumn<QStringList>("present"); // the tracks of the selection that the CD offers
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("cible");

    const QString before = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste09.wav");
    const auto out = [](const char* n) {
        return QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste%1.wav").arg(QLatin1String(n));
    };
    const auto tracks = [](std::initializer_list<const char*> numbers) {
        QStringList list;
        for (const char* n : numbers)
            list.append(QLatin1String(n));
        return list;
    };
    const QString twoMissing = QStringLiteral(
        "Conversion terminée, 2 fichiers non copiés. Résultat en C:\\Windows\\Temp\\ConWav");
    const QString allMissing = QStringLiteral(
        "Conversion terminée, 3 fichiers non copiés. Résultat en C:\\Windows\\Temp\\ConWav");
    // clang-format off
    QTest::newRow("all good") << tracks({ "01", "02", "03" }) << kDone << out("03");
    QTest::newRow("one failed") << tracks({ "01", "03" }) << kOneMissing << out("03");
    QTest::newRow("two failed") << tracks({ "02" }) << twoMissing << out("02");
    QTest::newRow("all failed: cible as before the run") << tracks({}) << allMissing << before;
    QTest::newRow("the failed one last: cible names the one before")
        << tracks({ "01", "02" }) << kOneMissing << out("02");
    // clang-format on
}

// The last status tells how many files were not copied, and cible only ever names a file that
// this run wrote: "&Ecouter" must not play what an earlier run left under the failed name.
void TestConversion::outcomes()
{
    QFETCH(QStringList, present);
    QFETCH(QString, end);
    QFETCH(QString, cible);
    Machine m;
    Form1 form(m.platform());
    form.cible = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste09.wav");
    for (const QString& n : { QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03") }) {
        const QString wav = QStringLiteral("Piste") + n + QStringLiteral(".wav");
        if (present.contains(n))
            Machine::write(m.track(kQuality, wav), n.toLatin1());
        else // an earlier run's file of the same name, which must stay as it is
            Machine::write(m.out + u'/' + wav, "earlier run");
        form.List1->AddItem(QStringLiteral("piste") + n + QStringLiteral(".cda"));
    }
    StatusLog log(form);
    form.Command6_Click();
    QCOMPARE(log.texts.last(), end);
    QCOMPARE(form.cible, cible);
    for (const QString& n : { QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03") }) {
        QCOMPARE(Machine::read(m.out + QStringLiteral("/Piste") + n + QStringLiteral(".wav")),
            present.contains(n) ? n.toLatin1() : QByteArray("earlier run"));
    }
    QCOMPARE(form.ProgressBar1->Value(), form.ProgressBar1->Max());
    checkButtonsAfter(form);
}

void TestConversion::outputFolderMissing()
{
    Machine m;
    Form1 form(m.platform());
    QVERIFY(QDir(m.out).removeRecursively());
    Machine::write(m.track(kQuality, QStringLiteral("Piste01.wav")), "one");
    Machine::write(m.track(kQuality, QStringLiteral("Piste02.wav")), "two");
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.List1->AddItem(QStringLiteral("piste02.cda"));
    StatusLog log(form);
    form.Command6_Click();
    QCOMPARE(log.texts,
        (QStringList { kFirst, converting(QStringLiteral("piste01.cda")),
            failed(QStringLiteral("Piste01.wav")), converting(QStringLiteral("piste02.cda")),
            failed(QStringLiteral("Piste02.wav")),
            QStringLiteral("Conversion terminée, 2 fichiers non copiés. Résultat en "
                           "C:\\Windows\\Temp\\ConWav") }));
    QVERIFY(!QFileInfo::exists(m.out));
    QCOMPARE(QDir(m.tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    QCOMPARE(form.ProgressBar1->Value(), form.ProgressBar1->Max());
    checkButtonsAfter(form);
}

// The quality is not part of the output name: the later copy replaces the earlier one.
void TestConversion::twoQualitiesLeaveOneFile()
{
    Machine m;
    Form1 form(m.platform());
    Machine::write(m.track(kQuality, QStringLiteral("Piste01.wav")), "mono 8 bits 11025 Hz");
    Machine::write(m.track(QStringLiteral("Stereo/16Bit/22050Hz"), QStringLiteral("Piste01.wav")),
        "stereo 16 bits 22050 Hz");
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.Command6_Click();
    QCOMPARE(Machine::read(m.out + QStringLiteral("/Piste01.wav")), "mono 8 bits 11025 Hz");
    testing::setQuality(
        form, QStringLiteral("Stéréo"), QStringLiteral("16 bits"), QStringLiteral("22050 Hz"));
    form.Command6_Click();
    QCOMPARE(m.outputFiles(), QStringList { QStringLiteral("Piste01.wav") });
    QCOMPARE(Machine::read(m.out + QStringLiteral("/Piste01.wav")), "stereo 16 bits 22050 Hz");
}

// A copy cut off part-way (here by a file-size limit, as a full disk would) leaves the earlier
// copy whole and nothing of the new one.
void TestConversion::failingCopyKeepsEarlierFile()
{
    Machine m;
    Form1 form(m.platform());
    const QString source = m.track(kQuality, QStringLiteral("Piste01.wav"));
    const QByteArray earlier = bytesOf('e', 100000);
    Machine::write(source, earlier);
    form.List1->AddItem(QStringLiteral("piste01.cda"));
    form.Command6_Click();
    QCOMPARE(Machine::read(m.out + QStringLiteral("/Piste01.wav")), earlier);

    Machine::write(source, bytesOf('n', 3 * 1024 * 1024));
    const int fds = openDescriptors();
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 1024 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    StatusLog log(form);
    form.Command6_Click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);

    QCOMPARE(log.texts,
        (QStringList { kFirst, converting(QStringLiteral("piste01.cda")),
            failed(QStringLiteral("Piste01.wav")), kOneMissing }));
    QCOMPARE(Machine::read(m.out + QStringLiteral("/Piste01.wav")), earlier);
    QCOMPARE(m.outputFiles(), QStringList { QStringLiteral("Piste01.wav") });
    QCOMPARE(openDescriptors(), fds);
}

void TestConversion::emptySelection()
{
    Machine m;
    Form1 form(m.platform());
    form.Command2->setEnabled(false);
    form.ProgressBar1->setValue(50);
    form.cible = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste09.wav");
    testing::setQuality(
        form, QStringLiteral("Mono"), QStringLiteral("16 bits"), QStringLiteral("22050 Hz"));
    StatusLog log(form);
    form.Command6_Click();
    QCOMPARE(log.texts, (QStringList { kFirst, msg::SelectionnezPistes }));
    checkButtonsAfter(form, false);
    QCOMPARE(form.ProgressBar1->Value(), 50.0f);
    QCOMPARE(form.cible, QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste09.wav"));
    QCOMPARE(form.sourc, QStringLiteral("E:\\Mono\\16Bit\\22050Hz\\"));
}

// Closing the window while tracks are copied ends the program only once the run is over.
void TestConversion::closeWaitsForTheRun()
{
    Machine m;
    QStringList seenAtEnd;
    QString statusAtEnd;
    Form1* window = nullptr;
    m.endProgram = [&] {
        seenAtEnd = m.outputFiles();
        statusAtEnd = window->Text1->toPlainText();
    };
    Form1 form(m.platform());
    window = &form;
    form.show();
    for (const QString& n : { QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03") }) {
        Machine::write(
            m.track(kQuality, QStringLiteral("Piste") + n + QStringLiteral(".wav")), n.toLatin1());
        form.List1->AddItem(QStringLiteral("piste") + n + QStringLiteral(".cda"));
    }
    QObject::connect(form.Text1, &QPlainTextEdit::textChanged, &form, [&] {
        if (form.Text1->toPlainText() == converting(QStringLiteral("piste02.cda")))
            form.close();
    });
    form.Command6_Click();
    QCOMPARE(seenAtEnd.size(), 3);
    QCOMPARE(statusAtEnd, kDone);
}

QTEST_MAIN(TestConversion)
#include "test_conversion.moc"
