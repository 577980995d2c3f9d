// "&Convertir" over a disc image, whose tracks are converted ahead in worker threads: the user
// sees what a run that copies each entry in its turn shows. The test writes a bin of five tracks
// (0.5 s each: sines of different pitch, track 3 silent) and its cue sheet, maps it as E:, and
// compares with the same selection taken from F:, an ordinary folder holding the WAV files that
// the disc volume makes one by one.

#include "app/messages.h"
#include "machine.h"
#include "platform/cores.h"
#include "platform/ui/progressbar.h"
#include "tests/onecore.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>

using namespace conwav;

namespace {

constexpr int kTracks = 5;
constexpr int kSectors = 37;

QByteArray discBin()
{
    QByteArray bin;
    for (int t = 1; t <= kTracks; ++t) {
        for (int f = 0; f < kSectors * 588; ++f) {
            const double a = t == 3 ? 0 : 9000 * std::sin(f * 0.01 * t);
            char s[4];
            qToLittleEndian(qint16(std::lround(a)), s);
            qToLittleEndian(qint16(std::lround(-a / 2)), s + 2);
            bin.append(s, 4);
        }
    }
    return bin;
}

QByteArray cueSheet()
{
    QByteArray cue = "FILE \"album.bin\" BINARY\n";
    for (int t = 0; t < kTracks; ++t)
        cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 00:%02d:%02d\n", t + 1,
            t * kSectors / 75, t * kSectors % 75)
                   .toLatin1();
    return cue;
}

// What the user can see at each status text: the text, the bar, cible, and the WAV files that
// the output folder shows (pending copies are hidden).
struct Moment {
    QString text;
    float bar = 0;
    QString cible;
    QStringList files;

    bool operator==(const Moment&) const = default;
};

QList<Moment> record(Form1& form, const QString& out)
{
    QList<Moment> moments;
    const QMetaObject::Connection c
        = QObject::connect(form.Text1, &QPlainTextEdit::textChanged, form.Text1, [&] {
              moments.append({ form.Text1->toPlainText(), form.ProgressBar1->Value(), form.cible,
                  QDir(out).entryList(QDir::Files) });
          });
    form.Command6_Click();
    QObject::disconnect(c);
    return moments;
}

// The threads of this process.
int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

char* toString(const Moment& m)
{
    return QTest::toString(QStringLiteral("%1 | %2 | %3 | %4")
                               .arg(m.text)
                               .arg(double(m.bar))
                               .arg(m.cible, m.files.join(u',')));
}

} // namespace

class TestConversionAhead : public QObject {
    Q_OBJECT
private slots:
    void asIfInTurn_data();
    void asIfInTurn();
    void copiesAheadBoundedByCores_data();
    void copiesAheadBoundedByCores();
    void queuedCopies();
};

void TestConversionAhead::asIfInTurn_data()
{
    QTest::addColumn<QString>("quality"); // folders, then the three combo texts
    QTest::addColumn<QStringList>("combos");
    QTest::newRow("resampled") << QStringLiteral("Stereo\\16Bit\\22050Hz")
                               << QStringList { QStringLiteral("Stéréo"), QStringLiteral("16 bits"),
                                      QStringLiteral("22050 Hz") };
    QTest::newRow("dithered, each track from the seed")
        << QStringLiteral("Mono\\8Bit\\11025Hz")
        << QStringList { QStringLiteral("Mono"), QStringLiteral("8 bits"),
               QStringLiteral("11025 Hz") };
    QTest::newRow("as on the disc") << QStringLiteral("Stereo\\16Bit\\44100Hz")
                                    << QStringList { QStringLiteral("Stéréo"),
                                           QStringLiteral("16 bits"), QStringLiteral("44100 Hz") };
}

void TestConversionAhead::asIfInTurn()
{
    QFETCH(QString, quality);
    QFETCH(QStringList, combos);
    testing::Machine m;
    const QString cue = m.dir.filePath(QStringLiteral("album.cue"));
    testing::Machine::write(m.dir.filePath(QStringLiteral("album.bin")), discBin());
    testing::Machine::write(cue, cueSheet());
    const QString folder = m.other + u'/' + QString(quality).replace(u'\\', u'/');
    QVERIFY(QDir().mkpath(folder));

    Platform platform = m.platform();
    platform.files->drives().map(u'E', QFile::encodeName(cue));
    // F: holds the WAV files of the disc, each made in turn.
    for (int t = 1; t <= kTracks; ++t) {
        const QString wav = QStringLiteral("Piste%1.wav").arg(t, 2, 10, QLatin1Char('0'));
        platform.files->copyFile(QStringLiteral("E:\\") + quality + u'\\' + wav,
            QStringLiteral("F:\\") + quality + u'\\' + wav);
    }

    // A missing track, a repeat, an entry too short to name a file, and more entries than
    // a worker per core could take at once.
    QStringList entries { QStringLiteral("Piste01.cda"), QStringLiteral("piste02.cda"),
        QStringLiteral("Piste09.cda"), QStringLiteral("Piste02.cda"), QStringLiteral("p2"),
        QStringLiteral("Piste05.cda"), QStringLiteral("Piste03.cda") };
    for (int i = 0; i < 40; ++i)
        entries.append(QStringLiteral("Piste0%1.cda").arg(i % kTracks + 1));
    entries.append(QStringLiteral("Piste04.cda"));

    const auto run = [&](const QString& drive, QMap<QString, QByteArray>& bytes) {
        QDir(m.out).removeRecursively();
        QDir().mkpath(m.out);
        Form1 form(platform);
        form.lecteur = drive;
        testing::setQuality(form, combos.at(0), combos.at(1), combos.at(2));
        for (const QString& e : std::as_const(entries))
            form.List1->AddItem(e);
        const QList<Moment> moments = record(form, m.out);
        // Nothing is left behind: no pending copy stays in the folder.
        const QStringList all = m.outputFiles();
        for (const QString& name : all)
            bytes[name] = testing::Machine::read(m.out + u'/' + name);
        return moments;
    };
    QMap<QString, QByteArray> ahead;
    QMap<QString, QByteArray> inTurn;
    const QList<Moment> fromDisc = run(QStringLiteral("E:"), ahead);
    const QList<Moment> fromFolder = run(QStringLiteral("F:"), inTurn);

    QCOMPARE(fromDisc.size(), entries.size() + 4); // 2 failures, the first and last texts
    QCOMPARE(fromDisc.last().text,
        msg::conversionTerminee(2) + QStringLiteral("C:\\Windows\\Temp\\ConWav"));
    QCOMPARE(fromDisc, fromFolder);
    QCOMPARE(ahead.keys(), inTurn.keys());
    QCOMPARE(ahead.size(), kTracks);
    for (auto i = ahead.cbegin(); i != ahead.cend(); ++i)
        QVERIFY2(i.value() == inTurn.value(i.key()), qPrintable(i.key()));
}

void TestConversionAhead::copiesAheadBoundedByCores_data()
{
    QTest::addColumn<bool>("oneCore");
    QTest::newRow("every core") << false;
    QTest::newRow("kept to one core") << true;
}

// Copies are made ahead by one worker per core the program may use, from a queue of two per
// worker: a selection longer than that has no more of them at once (pending files in the output
// folder) than twice those cores and the entry whose turn it is, even where the machine has more.
void TestConversionAhead::copiesAheadBoundedByCores()
{
    QFETCH(bool, oneCore);
    std::optional<testing::OneCore> one;
    if (oneCore) {
        one.emplace();
        if (!one->set())
            QSKIP("the affinity mask cannot be set here");
    }
    testing::Machine m;
    const QString cue = m.dir.filePath(QStringLiteral("album.cue"));
    testing::Machine::write(m.dir.filePath(QStringLiteral("album.bin")), discBin());
    testing::Machine::write(cue, cueSheet());
    Platform platform = m.platform();
    platform.files->drives().map(u'E', QFile::encodeName(cue));
    Form1 form(platform);
    testing::setQuality(
        form, QStringLiteral("Stéréo"), QStringLiteral("16 bits"), QStringLiteral("22050 Hz"));
    const int entries = 5 * usableCores() + 2;
    for (int i = 0; i < entries; ++i)
        form.List1->AddItem(QStringLiteral("Piste0%1.cda").arg(i % kTracks + 1));

    qsizetype most = 0;
    const QMetaObject::Connection c
        = QObject::connect(form.Text1, &QPlainTextEdit::textChanged, form.Text1, [&] {
              const QStringList pending = QDir(m.out).entryList(
                  { QStringLiteral(".conwav-*.tmp") }, QDir::Files | QDir::Hidden);
              most = std::max(most, pending.size());
          });
    form.Command6_Click();
    QObject::disconnect(c);
    QCOMPARE(form.Text1->toPlainText(), msg::conversionTerminee(0) + names::OutputFolder);
    QVERIFY2(most <= 2 * usableCores() + 1,
        qPrintable(QStringLiteral("%1 copies ahead on %2 cores").arg(most).arg(usableCores())));
    if (oneCore)
        QCOMPARE(usableCores(), 1);
}

// Copies queued for one worker: each committed has the bytes of a copy made in its turn, in
// whatever order they are committed (one no worker has reached yet is made by the caller); one
// dropped unmade leaves nothing behind. The worker starts with the first copy.
void TestConversionAhead::queuedCopies()
{
    testing::Machine m;
    const QString cue = m.dir.filePath(QStringLiteral("album.cue"));
    testing::Machine::write(m.dir.filePath(QStringLiteral("album.bin")), discBin());
    testing::Machine::write(cue, cueSheet());
    Platform platform = m.platform();
    files::FileSystem& fs = *platform.files;
    fs.drives().map(u'E', QFile::encodeName(cue));
    QVERIFY(QDir().mkpath(m.out));
    const auto source = [](int t) {
        return QStringLiteral("E:\\Stereo\\16Bit\\22050Hz\\Piste0%1.wav").arg(t);
    };
    QMap<int, QByteArray> inTurn;
    for (int t = 1; t <= kTracks; ++t) {
        fs.copyFile(source(t), QStringLiteral("C:\\turn.wav"));
        inTurn[t] = testing::Machine::read(m.dir.filePath(QStringLiteral("turn.wav")));
    }

    const auto output = [&](int t) {
        return m.out + QStringLiteral("/%1.wav").arg(t);
    };
    for (const bool reversed : { false, true }) {
        QDir(m.out).removeRecursively();
        QVERIFY(QDir().mkpath(m.out));
        const int before = threads();
        files::FileSystem::Workers workers(1);
        QCOMPARE(workers.count(), 1);
        QCOMPARE(threads(), before); // started with the first copy given to them
        std::map<int, std::unique_ptr<files::FileSystem::AheadCopy>> copies;
        for (int round = 0; round < 4; ++round) {
            for (int t = 1; t <= kTracks; ++t) {
                const int key = round * kTracks + t;
                copies[key] = fs.startCopy(
                    source(t), names::OutputPrefix + QStringLiteral("%1.wav").arg(key), &workers);
                QVERIFY(copies[key]);
            }
        }
        // Dropped: every copy of the last round but track 1's.
        for (int t = 2; t <= kTracks; ++t)
            copies.erase(3 * kTracks + t);
        std::vector<int> keys;
        for (const auto& [key, copy] : copies)
            keys.push_back(key);
        if (reversed)
            std::reverse(keys.begin(), keys.end());
        for (const int key : keys) {
            QVERIFY(copies[key]->commit());
            copies.erase(key);
            QVERIFY2(testing::Machine::read(output(key)) == inTurn[(key - 1) % kTracks + 1],
                qPrintable(output(key)));
        }
        // No pending file stays.
        QCOMPARE(m.outputFiles().size(), 3 * kTracks + 1);
    }
}

QTEST_MAIN(TestConversionAhead)
#include "test_conversion_ahead.moc"
