#include "app/form1.h"
#include "app/messages.h"
#include "platform/files/filesystem.h"
#include "platform/sound/nulloutput.h"
#include "platform/sound/player.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mmcontrol.h"
#include "platform/ui/progressbar.h"
#include "tests/sound/wavfixture.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace conwav;

namespace {

const QString kCible = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste01.wav");

// A main window over a temporary folder standing for C:\Windows\Temp, with a silent sound device.
struct Window {
    QTemporaryDir dir;
    sound::NullOutput* output = nullptr;
    std::shared_ptr<sound::SoundPlayer> player;
    std::unique_ptr<Form1> form;

    Window()
    {
        auto out = std::make_unique<sound::NullOutput>();
        output = out.get();
        player = std::make_shared<sound::SoundPlayer>(std::move(out));
        files::DriveTable table;
        table.map(u'C', QFile::encodeName(dir.path()));
        Platform platform;
        platform.files = std::make_shared<files::FileSystem>(table, QFile::encodeName(dir.path()));
        platform.player = player;
        platform.screenPixels = QSize(1920, 1080);
        form = std::make_unique<Form1>(platform);
    }

    QString outputFile(const QString& name = QStringLiteral("Piste01.wav")) const
    {
        return dir.filePath(QStringLiteral("ConWav/") + name);
    }
    // The file that the last conversion copied, as the conversion leaves it.
    void converted(const QByteArray& content)
    {
        QVERIFY(wavfixture::writeFile(outputFile(), content));
        form->cible = kCible;
        form->Command3->setEnabled(true);
    }
};

QByteArray seconds(double s, int rate = 11025)
{
    return wavfixture::bytes(wavfixture::tone(rate, 1, 8, std::llround(s * rate)));
}

// What the bar shows after each tick, worked out as the window does it, in single precision;
// the last entry is the tick that ends the playback.
std::vector<float> expectedValues(float min, float max, std::int16_t dur)
{
    std::vector<float> values;
    float value = min;
    for (int tick = 1; tick <= dur + 1; ++tick) {
        const float pas = float((double(max) - double(min)) / double(dur));
        value = float(double(value) + double(pas));
        values.push_back(value);
        if (value >= float(max - pas))
            break;
    }
    return values;
}

// A sound that cannot be played: the status says so, no tick will come, and the window is as the
// end of a playback leaves it, the bar at its start.
void checkPlaybackFailed(const Form1& f)
{
    QCOMPARE(f.Text1->toPlainText(), msg::ImpossibleDeJouer);
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QVERIFY(f.Command1->isEnabled());
    QVERIFY(f.Command6->isEnabled());
    QCOMPARE(f.MousePointer(), 0);
}

} // namespace

class TestListening : public QObject {
    Q_OBJECT
private slots:
    void ticksUntilTheEnd_data();
    void ticksUntilTheEnd();
    void nothingToPlayWhenCibleIsEmpty();
    void badFilesSkipTheGuardedSteps_data();
    void badFilesSkipTheGuardedSteps();
    void lengthOutsideDurKeepsTheOldDur();
    void noSoundDeviceEndsAtOnce();
    void secondClickRestartsFromMin();
    void resetDuringPlayback();
    void resetWithNothingOpen();
    void resetAfterAnEstimate();
    void resetListsFollowTheTexts();
};

void TestListening::ticksUntilTheEnd_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("dur");
    QTest::addColumn<int>("endTick"); // 0: dur - 1 or dur, as the rounding falls
    // clang-format off
    QTest::newRow("0.5 s: nothing to listen to") << 0.5 << 0 << 1;
    QTest::newRow("1.0 s: the first tick ends") << 1.0 << 1 << 1;
    QTest::newRow("1.9 s: the first tick ends") << 1.9 << 1 << 1;
    QTest::newRow("3 s") << 3.0 << 3 << 0;
    QTest::newRow("10.9 s: the ninth tick ends") << 10.9 << 10 << 9;
    // clang-format on
}

void TestListening::ticksUntilTheEnd()
{
    QFETCH(double, length);
    QFETCH(int, dur);
    QFETCH(int, endTick);
    Window w;
    Form1& f = *w.form;
    w.converted(seconds(length));

    f.Command3_Click();
    QCOMPARE(f.Text1->toPlainText(), msg::Audition + kCible);
    QCOMPARE(f.dur, std::int16_t(dur));
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 1000);
    QVERIFY(w.output->isPlaying());
    QVERIFY(!f.Command1->isEnabled());
    QVERIFY(!f.Command6->isEnabled());
    QVERIFY(f.Command3->isEnabled());
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QCOMPARE(f.MousePointer(), 0);

    const std::vector<float> expected = dur > 0
        ? expectedValues(f.ProgressBar1->Min(), f.ProgressBar1->Max(), std::int16_t(dur))
        : std::vector<float>(1);
    const int ends = int(expected.size());
    if (endTick > 0)
        QCOMPARE(ends, endTick);
    else
        QVERIFY(ends == dur - 1 || ends == dur);

    for (int tick = 1; tick <= ends; ++tick) {
        w.output->advance(1000000);
        f.Timer1_Timer();
        if (tick < ends) {
            QCOMPARE(f.ProgressBar1->Value(), expected[size_t(tick - 1)]);
            QCOMPARE(f.MousePointer(), 11);
            QVERIFY(f.Timer1->isActive());
            QVERIFY(w.output->isPlaying());
            QVERIFY(!f.Command1->isEnabled());
        }
    }
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Max());
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(!w.output->isPlaying());
    QVERIFY(!w.player->isOpen());
    QVERIFY(f.Command1->isEnabled());
    QVERIFY(f.Command6->isEnabled());
    QCOMPARE(f.MousePointer(), 0);
    QCOMPARE(f.Text1->toPlainText(), dur > 0 ? msg::Audition + kCible : msg::RienAEcouter);
    if (dur > 0)
        QCOMPARE(
            f.pas, float((double(f.ProgressBar1->Max()) - double(f.ProgressBar1->Min())) / dur));
}

void TestListening::nothingToPlayWhenCibleIsEmpty()
{
    Window w;
    Form1& f = *w.form;
    f.Command3->setEnabled(true);
    f.Command3_Click();
    QCOMPARE(f.Text1->toPlainText(), msg::Audition);
    QCOMPARE(f.dur, std::int16_t(0));
    QVERIFY(f.Timer1->isActive());
    f.Timer1_Timer();
    QCOMPARE(f.Text1->toPlainText(), msg::RienAEcouter);
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Max());
    QVERIFY(f.Command1->isEnabled());
    QVERIFY(f.Command6->isEnabled());
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.MousePointer(), 0);
}

void TestListening::badFilesSkipTheGuardedSteps_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("dur");
    QTest::addColumn<QString>("status");
    const auto three = wavfixture::tone(11025, 1, 8, 3 * 11025);
    const QByteArray truncated
        = wavfixture::header(three, quint32(three.data.size())) + three.data.left(11025 + 2000);
    // clang-format off
    QTest::newRow("garbage") << QByteArray("MZ\x90\0 not a sound at all").repeated(50) << true << 0 << msg::ImpossibleDeJouer;
    QTest::newRow("missing") << QByteArray() << false << 0 << msg::ImpossibleDeJouer;
    QTest::newRow("empty") << QByteArray() << true << 0 << msg::ImpossibleDeJouer;
    QTest::newRow("truncated: plays what is there") << truncated << true << 1 << QString(msg::Audition + kCible);
    QTest::newRow("1 Hz") << wavfixture::bytes(wavfixture::tone(1, 1, 8, 124)) << true << 0 << msg::ImpossibleDeJouer;
    QTest::newRow("64 channels") << wavfixture::bytes(wavfixture::tone(11025, 64, 16, 11025)) << true << 0 << msg::ImpossibleDeJouer;
    // clang-format on
}

void TestListening::badFilesSkipTheGuardedSteps()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(int, dur);
    QFETCH(QString, status);
    Window w;
    Form1& f = *w.form;
    if (exists)
        w.converted(content);
    else
        f.cible = kCible;
    f.Command3_Click();
    QCOMPARE(f.Text1->toPlainText(), status);
    QCOMPARE(f.dur, std::int16_t(dur));
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QCOMPARE(w.output->isPlaying(), dur > 0);
    if (dur == 0) {
        checkPlaybackFailed(f);
        return;
    }
    QVERIFY(f.Timer1->isActive());
    f.Timer1_Timer();
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Max());
    QCOMPARE(f.Text1->toPlainText(), status);
    QVERIFY(f.Command1->isEnabled());
}

void TestListening::lengthOutsideDurKeepsTheOldDur()
{
    Window w;
    Form1& f = *w.form;
    // Very long sounds at the lowest rate that plays, their samples a hole in a sparse file.
    auto longSound = [&w](qint64 seconds) {
        const wavfixture::Wav wav { 1000, 1, 8, seconds * 1000, {} };
        const QByteArray head = wavfixture::header(wav, quint32(wav.frames));
        w.converted(head);
        QVERIFY(QFile::resize(w.outputFile(), head.size() + wav.frames));
    };
    longSound(32767);
    f.Command3_Click();
    QCOMPARE(f.dur, std::int16_t(32767));
    longSound(32768);
    f.dur = 5;
    f.Command3_Click();
    QCOMPARE(f.dur, std::int16_t(5));
    QCOMPARE(f.Text1->toPlainText(), msg::Audition + kCible);

    // A file that cannot be read after one that could: dur stays as the last playback set it.
    w.converted(seconds(3));
    f.Command3_Click();
    w.converted(QByteArray("garbage").repeated(100));
    f.Command3_Click();
    QCOMPARE(f.dur, std::int16_t(3));
    QCOMPARE(f.Text1->toPlainText(), msg::ImpossibleDeJouer);
}

// No sound device: the file opens and measures, but "play" fails.
void TestListening::noSoundDeviceEndsAtOnce()
{
    Window w;
    Form1& f = *w.form;
    w.output->setAvailable(false);
    w.converted(seconds(3));
    f.ProgressBar1->setValue(50);
    f.Command3_Click();
    QCOMPARE(f.dur, std::int16_t(3));
    checkPlaybackFailed(f);
    QVERIFY(!w.output->isPlaying());
}

void TestListening::secondClickRestartsFromMin()
{
    Window w;
    Form1& f = *w.form;
    const QByteArray file = seconds(10.9);
    w.converted(file);
    f.Command3_Click();
    for (int i = 0; i < 3; ++i) {
        w.output->advance(1000000);
        f.Timer1_Timer();
    }
    QVERIFY(f.ProgressBar1->Value() > 30.0f);
    f.Command3_Click();
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QCOMPARE(f.dur, std::int16_t(10));
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(w.output->starts(), 2);
    QCOMPARE(f.MousePointer(), 11);
    // The sound starts again from its beginning.
    w.output->advance(1000000);
    QVERIFY(w.output->played() == file.mid(44, 11025));
    f.Timer1_Timer();
    QCOMPARE(f.ProgressBar1->Value(),
        expectedValues(f.ProgressBar1->Min(), f.ProgressBar1->Max(), 10)[0]);
}

void TestListening::resetDuringPlayback()
{
    Window w;
    Form1& f = *w.form;
    w.converted(seconds(10.9));
    f.List1->AddItem(QStringLiteral("Piste01.cda"));
    f.Combo1->setEditText(QStringLiteral("Stéréo"));
    f.Combo2->setEditText(QStringLiteral("16 bits"));
    f.Combo3->setEditText(QStringLiteral("44100 Hz"));
    f.Command3_Click();
    w.output->advance(1000000);
    f.Timer1_Timer();
    QCOMPARE(f.MousePointer(), 11);

    f.Command7_Click();
    QVERIFY(!w.output->isPlaying());
    QVERIFY(!w.player->isOpen());
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QCOMPARE(f.MousePointer(), 11);
    QVERIFY(f.Command1->isEnabled());
    QVERIFY(f.Command2->isEnabled());
    QVERIFY(!f.Command3->isEnabled());
    QVERIFY(f.Command6->isEnabled());
    QVERIFY(f.Command7->isEnabled());
    QCOMPARE(f.List1->count(), 0);
    QCOMPARE(f.Text1->toPlainText(), QString());
    QCOMPARE(f.Combo1->currentText(), QStringLiteral("Mono"));
    QCOMPARE(f.Combo2->currentText(), QStringLiteral("8 bits"));
    QCOMPARE(f.Combo3->currentText(), QStringLiteral("11025 Hz"));
    // What the reset leaves alone.
    QCOMPARE(f.cible, kCible);
    QCOMPARE(f.dur, std::int16_t(10));
    QVERIFY(QFile::exists(w.outputFile()));
}

void TestListening::resetWithNothingOpen()
{
    Window w;
    Form1& f = *w.form;
    f.Text1->setPlainText(QStringLiteral("typed"));
    f.Command7_Click();
    QCOMPARE(f.Text1->toPlainText(), QString());
    QCOMPARE(f.ProgressBar1->Value(), f.ProgressBar1->Min());
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.MousePointer(), 0);
    QCOMPARE(w.output->starts(), 0);
    f.Command7_Click();
    QVERIFY(f.Command1->isEnabled());
}

void TestListening::resetAfterAnEstimate()
{
    Window w;
    Form1& f = *w.form;
    // As the estimate leaves the buttons.
    f.Command2->setEnabled(false);
    f.Command3->setEnabled(false);
    f.Command7_Click();
    QVERIFY(f.Command2->isEnabled());
    QVERIFY(!f.Command3->isEnabled());
}

// After the reset, Down in a quality box goes to the entry after the text put back, whichever
// entry the user had chosen before.
void TestListening::resetListsFollowTheTexts()
{
    Window w;
    Form1& f = *w.form;
    const QList<QComboBox*> boxes = { f.Combo1, f.Combo2, f.Combo3 };
    for (QComboBox* box : boxes)
        box->setCurrentIndex(box->count() - 1);
    f.Command7_Click();
    const QStringList next
        = { QStringLiteral("Stéréo"), QStringLiteral("16 bits"), QStringLiteral("22050 Hz") };
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes.at(i)->currentIndex(), 0);
        QTest::keyClick(boxes.at(i), Qt::Key_Down);
        QCOMPARE(boxes.at(i)->currentText(), next.at(i));
    }
}

QTEST_MAIN(TestListening)
#include "test_listening.moc"
