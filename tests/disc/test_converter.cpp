// Quantising and dither of the converter: rounding, saturation and byte order at every position
// of a buffer (the vector paths take whole groups, the rest goes one by one), and the dither's
// sequence as converter.h documents it. Then whole conversions against soxr's own resampling of
// the same pieces, with the second channel on the converter's thread and without it; and every
// quality of one fixture track against the checksum of the bytes the converter has always written
// for it, so that a faster path that changes a single bit shows.

#include "platform/disc/converter.h"
#include "tests/onecore.h"
#include "tests/support/testpeek.h"

#include <QCryptographicHash>
#include <QTest>
#include <QtEndian>

#include <soxr.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace conwav::disc;

namespace {

// Longer than two groups of 16, not a multiple of any group.
constexpr int kLength = 37;

// The documented generator, written out plainly.
std::vector<float> documentedDither(size_t n)
{
    quint32 state[Dither::kLanes];
    for (int j = 0; j < Dither::kLanes; ++j)
        state[j] = Dither::kDitherSeed + quint32(j) * Dither::kDitherSeedStep;
    const auto next = [](quint32& x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::vector<float> out;
    while (out.size() < n) {
        for (int j = 0; j < Dither::kLanes; ++j) {
            const qint64 u1 = next(state[j]) >> 8;
            const qint64 u2 = next(state[j]) >> 8;
            out.push_back(float(double(u1 - u2) / 16777216.0));
        }
    }
    return out;
}

// Three pieces of whole sectors, as a track's reader gives them, the last one short. The left
// channel is a tune, the right one a louder, different one: a channel swapped or mixed shows.
std::vector<std::vector<int16_t>> pieces()
{
    std::vector<std::vector<int16_t>> out;
    qint64 t = 0;
    for (const int sectors : { 64, 64, 23 }) {
        std::vector<int16_t> piece;
        for (int i = 0; i < sectors * kFramesPerSector; ++i, ++t) {
            piece.push_back(int16_t(std::lrint(9000 * std::sin(double(t) * 0.0627))));
            piece.push_back(int16_t(std::lrint(20000 * std::sin(double(t) * double(t) * 1e-7))));
        }
        out.push_back(std::move(piece));
    }
    return out;
}

// What a track of these pieces becomes with one soxr resampler for all of its channels, fed
// the same pieces, then quantised as converter.h documents it.
QByteArray throughSoxr(const Quality& q, const std::vector<std::vector<int16_t>>& input)
{
    const size_t channels = size_t(q.channels);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    const std::unique_ptr<soxr, void (*)(soxr*)> resampler(
        soxr_create(double(kDiscRate), double(q.rate), unsigned(channels), nullptr, &io, &quality,
            &runtime),
        soxr_delete);
    std::vector<float> made;
    qint64 frames = 0;
    const auto feed = [&](const float* in, size_t n) {
        for (;;) {
            std::vector<float> room(size_t(n + 4096) * channels);
            size_t used = 0;
            size_t got = 0;
            soxr_process(resampler.get(), in, n, &used, room.data(), n + 4096, &got);
            made.insert(made.end(), room.begin(), room.begin() + qsizetype(got * channels));
            if (in) {
                in += used * channels;
                n -= used;
                if (n == 0)
                    return;
            } else if (got == 0) {
                return;
            }
        }
    };
    for (const std::vector<int16_t>& piece : input) {
        std::vector<float> in;
        for (size_t i = 0; i < piece.size(); i += 2) {
            if (channels == 1) {
                in.push_back((float(piece[i]) + float(piece[i + 1])) * 0.5f);
            } else {
                in.push_back(float(piece[i]));
                in.push_back(float(piece[i + 1]));
            }
        }
        frames += qint64(piece.size() / 2);
        feed(in.data(), in.size() / channels);
    }
    feed(nullptr, 0);
    const size_t count = size_t(frames * q.rate / kDiscRate) * channels;
    made.resize(count, 0.0f);
    QByteArray out(qsizetype(count) * (q.bits / 8), '\0');
    if (q.bits == 16) {
        conwav::disc::toInt16(made.data(), count, out.data());
    } else {
        std::vector<float> noise((count + 7) / 8 * 8);
        Dither().fill(noise.data(), noise.size());
        conwav::disc::toUInt8(
            made.data(), noise.data(), count, reinterpret_cast<unsigned char*>(out.data()));
    }
    return out;
}

QByteArray converted(TrackConverter& c, const std::vector<std::vector<int16_t>>& input)
{
    QByteArray all;
    QByteArray out;
    for (const std::vector<int16_t>& piece : input) {
        c.push(piece.data(), qint64(piece.size() / 2), out);
        all += out;
    }
    c.finish(out);
    return all + out;
}

// A track of 300 sectors made of integers only (the same on every machine), in the pieces a
// track's reader gives (64 sectors, the last one short): digital silence first and last, which
// 8-bit output keeps at 0x80; a tune with noise on the left; on the right a square wave near full
// scale, whose resampled overshoots saturate; and a stretch of alternating full-scale samples.
std::vector<std::vector<int16_t>> fixtureTrack()
{
    constexpr int kSectors = 300;
    constexpr int kSilent = 10 * kFramesPerSector;
    constexpr int kFrames = kSectors * kFramesPerSector;
    quint32 random = 12345;
    std::vector<int16_t> all;
    for (int f = 0; f < kFrames; ++f) {
        random = random * 1664525u + 1013904223u;
        int left = 0;
        int right = 0;
        if (f >= kSilent && f < kFrames - kSilent) {
            const int phase = f % 200;
            left = (phase < 100 ? phase : 200 - phase) * 240 - 12000 + int(random >> 22) - 512;
            right = f % 74 < 37 ? 30000 : -30000;
            if (f >= 150 * kFramesPerSector && f < 160 * kFramesPerSector)
                left = right = f % 2 ? 32767 : -32768;
        }
        all.push_back(int16_t(left));
        all.push_back(int16_t(right));
    }
    std::vector<std::vector<int16_t>> out;
    for (size_t at = 0; at < all.size();) {
        const size_t n = std::min(all.size() - at, size_t(64 * kFramesPerSector * 2));
        out.emplace_back(all.begin() + qsizetype(at), all.begin() + qsizetype(at + n));
        at += n;
    }
    return out;
}

qint64 framesOf(const std::vector<std::vector<int16_t>>& input, int rate)
{
    qint64 frames = 0;
    for (const std::vector<int16_t>& piece : input)
        frames += qint64(piece.size() / 2);
    return frames * rate / kDiscRate;
}

} // namespace

class TestConverter : public QObject {
    Q_OBJECT
private slots:
    void toInt16_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("zero")                  << 0.0f << 0;
        QTest::newRow("half rounds to even 0") << 0.5f << 0;
        QTest::newRow("1.5 rounds to 2")       << 1.5f << 2;
        QTest::newRow("2.5 rounds to 2")       << 2.5f << 2;
        QTest::newRow("-0.5 rounds to 0")      << -0.5f << 0;
        QTest::newRow("-1.5 rounds to -2")     << -1.5f << -2;
        QTest::newRow("-2.6 rounds to -3")     << -2.6f << -3;
        QTest::newRow("top of the range")      << 32767.0f << 32767;
        QTest::newRow("just over the top")     << 32767.6f << 32767;
        QTest::newRow("overshoot saturates")   << 40000.0f << 32767;
        QTest::newRow("huge saturates")        << 3e9f << 32767;
        QTest::newRow("bottom of the range")   << -32768.0f << -32768;
        QTest::newRow("undershoot saturates")  << -40000.0f << -32768;
        QTest::newRow("huge negative")         << -3e9f << -32768;
        QTest::newRow("byte order")            << 258.0f << 258;
        // clang-format on
    }

    void toInt16()
    {
        QFETCH(float, sample);
        QFETCH(int, expected);
        for (int at = 0; at < kLength; ++at) {
            std::vector<float> in(kLength, 1.0f);
            in[size_t(at)] = sample;
            QByteArray out(kLength * 2, '\x55');
            conwav::disc::toInt16(in.data(), in.size(), out.data());
            for (int i = 0; i < kLength; ++i) {
                const int want = i == at ? expected : 1;
                if (qFromLittleEndian<qint16>(out.constData() + 2 * i) != want)
                    QFAIL(qPrintable(QStringLiteral("at %1 of %2: %3, not %4")
                                         .arg(i)
                                         .arg(at)
                                         .arg(qFromLittleEndian<qint16>(out.constData() + 2 * i))
                                         .arg(want)));
            }
        }
    }

    void toUInt8_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<float>("dither");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("silence ignores the dither") << 0.0f << 0.9f << 0x80;
        QTest::newRow("a step up")                  << 256.0f << 0.0f << 0x81;
        QTest::newRow("dither added")               << 256.0f << 0.6f << 0x82;
        QTest::newRow("dither subtracted")          << 256.0f << -0.6f << 0x80;
        QTest::newRow("tiny sample is dithered")    << 1.0f << 0.7f << 0x81;
        QTest::newRow("half rounds to even")        << 128.0f << 0.0f << 0x80;
        QTest::newRow("1.5 steps round to 2")       << 384.0f << 0.0f << 0x82;
        QTest::newRow("negative")                   << -512.0f << 0.0f << 0x7e;
        QTest::newRow("top")                        << 32767.0f << 0.9f << 0xff;
        QTest::newRow("overshoot saturates")        << 40000.0f << 0.0f << 0xff;
        QTest::newRow("bottom")                     << -32768.0f << -0.9f << 0x00;
        QTest::newRow("undershoot saturates")       << -3e9f << 0.0f << 0x00;
        // clang-format on
    }

    void toUInt8()
    {
        QFETCH(float, sample);
        QFETCH(float, dither);
        QFETCH(int, expected);
        for (int at = 0; at < kLength; ++at) {
            std::vector<float> in(kLength, 256.0f);
            std::vector<float> noise(kLength, 0.0f);
            in[size_t(at)] = sample;
            noise[size_t(at)] = dither;
            std::vector<unsigned char> out(kLength, 0x55);
            conwav::disc::toUInt8(in.data(), noise.data(), in.size(), out.data());
            for (int i = 0; i < kLength; ++i) {
                const int want = i == at ? expected : 0x81;
                if (out[size_t(i)] != want)
                    QFAIL(qPrintable(QStringLiteral("at %1 of %2: %3, not %4")
                                         .arg(i)
                                         .arg(at)
                                         .arg(out[size_t(i)])
                                         .arg(want)));
            }
        }
    }

    // Filled in two pieces, the sequence goes on where it stopped.
    void ditherIsTheDocumentedSequence()
    {
        const std::vector<float> want = documentedDither(4096);
        Dither d;
        std::vector<float> got(4096);
        d.fill(got.data(), 1000);
        d.fill(got.data() + 1000, 3096);
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != want[i])
                QFAIL(qPrintable(
                    QStringLiteral("value %1: %2, not %3").arg(i).arg(got[i]).arg(want[i])));
        }
        // Triangular over (-1, 1): mean near 0, variance near 1/6, values in range.
        double sum = 0;
        double squares = 0;
        for (float v : got) {
            QVERIFY(v > -1.0f && v < 1.0f);
            sum += v;
            squares += double(v) * v;
        }
        QVERIFY(std::abs(sum / 4096) < 0.02);
        QVERIFY(std::abs(squares / 4096 - 1.0 / 6) < 0.02);
    }

    void resampling_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("rate");
        // clang-format off
        QTest::newRow("Stereo 8Bit 11025Hz")  << 2 << 8 << 11025;
        QTest::newRow("Stereo 16Bit 11025Hz") << 2 << 16 << 11025;
        QTest::newRow("Stereo 8Bit 22050Hz")  << 2 << 8 << 22050;
        QTest::newRow("Stereo 16Bit 22050Hz") << 2 << 16 << 22050;
        QTest::newRow("Mono 8Bit 11025Hz")    << 1 << 8 << 11025;
        QTest::newRow("Mono 16Bit 22050Hz")   << 1 << 16 << 22050;
        // clang-format on
    }

    // The bytes of one soxr resampler for both channels, whether the converter filters the
    // second channel on its own thread (alone) or in line (with a converter per core at work).
    void resampling()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, rate);
        const Quality q { channels, bits, rate };
        const std::vector<std::vector<int16_t>> input = pieces();
        const qint64 frames = framesOf(input, rate);
        const QByteArray want = throughSoxr(q, input);
        QCOMPARE(want.size(), frames * q.bytesPerFrame());

        TrackConverter alone(q, frames);
        const QByteArray got = converted(alone, input);
        QCOMPARE(got.size(), want.size());
        QVERIFY(got == want);

        std::vector<std::unique_ptr<TrackConverter>> busy;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            busy.push_back(std::make_unique<TrackConverter>(q, frames));
        QVERIFY(converted(*busy.back(), input) == want);
        QVERIFY(!TestPeek::sharedTheLastPiece(*busy.back()));
    }

    void outputIsUnchanged_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("sha256");
        // clang-format off
        QTest::newRow("Mono 8Bit 11025Hz")    << 1 << 8 << 11025 << QByteArray("520f523439edc488a4d9fbccbbf0b7b5aad9b90026ac6dc5d21c3a36852dbada");
        QTest::newRow("Mono 8Bit 22050Hz")    << 1 << 8 << 22050 << QByteArray("ac23a3168d4d13078ff2f476440290f2b9330ea98e8e071bc9a41f2a318e6c94");
        QTest::newRow("Mono 8Bit 44100Hz")    << 1 << 8 << 44100 << QByteArray("e63f24ed3f69f410ad19100ba137e288e99d5863ccd0ddb1764aa1119bfe10ef");
        QTest::newRow("Mono 16Bit 11025Hz")   << 1 << 16 << 11025 << QByteArray("e563b4bec14795f49a4061284931bf1e34c56dca677c54d8895a7d128136e969");
        QTest::newRow("Mono 16Bit 22050Hz")   << 1 << 16 << 22050 << QByteArray("b75145bca1e4778c35758a2358353d7ba2a2d556accfb5a3d28da7c85f34f826");
        QTest::newRow("Mono 16Bit 44100Hz")   << 1 << 16 << 44100 << QByteArray("bcdce8465ce045ab119b8c59b5d020e9e212eff27aa4d3e2140c5edb316be772");
        QTest::newRow("Stereo 8Bit 11025Hz")  << 2 << 8 << 11025 << QByteArray("4c1333be50ed1c4f5280f97f8edc269537298306cf955d91bd0f4f3c9a57c2eb");
        QTest::newRow("Stereo 8Bit 22050Hz")  << 2 << 8 << 22050 << QByteArray("4faa5b6112efe372318efbc54ed04cec0c3fc99f5e18c0d7dab300c987103465");
        QTest::newRow("Stereo 8Bit 44100Hz")  << 2 << 8 << 44100 << QByteArray("c6d1690364a7b687eb426e0d4f4b219d0ec0f11467b57f58dc6680aeac3cb6b2");
        QTest::newRow("Stereo 16Bit 11025Hz") << 2 << 16 << 11025 << QByteArray("aecc47e66de35a16407d3d1183636b1750f012979f96d8017c8a75842b46b3d1");
        QTest::newRow("Stereo 16Bit 22050Hz") << 2 << 16 << 22050 << QByteArray("cc6d74a8b63b3ed6536b1bd9eac8e0c494f6078fd9804efc8456a1341f1c040d");
        QTest::newRow("Stereo 16Bit 44100Hz") << 2 << 16 << 44100 << QByteArray("a52e202495a795f840a07a20857874f2761754fffe1ead90a36418a105dcd46a");
        // clang-format on
    }

    // The bytes of every quality, alone and with a converter per core at work, are those the
    // converter wrote before it was made faster.
    void outputIsUnchanged()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, rate);
        QFETCH(QByteArray, sha256);
        const Quality q { channels, bits, rate };
        const std::vector<std::vector<int16_t>> input = fixtureTrack();
        const qint64 frames = framesOf(input, rate);
        TrackConverter alone(q, frames);
        const QByteArray got = converted(alone, input);
        QCOMPARE(got.size(), frames * q.bytesPerFrame());
        QCOMPARE(QCryptographicHash::hash(got, QCryptographicHash::Sha256).toHex(), sha256);

        std::vector<std::unique_ptr<TrackConverter>> busy;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            busy.push_back(std::make_unique<TrackConverter>(q, frames));
        QVERIFY(converted(*busy.back(), input) == got);
    }

    // Alone on a machine of several cores, stereo takes a second one.
    void stereoAloneTakesASecondCore()
    {
        if (std::thread::hardware_concurrency() < 2)
            QSKIP("one core");
        const std::vector<std::vector<int16_t>> input = pieces();
        TrackConverter c({ 2, 16, 22050 }, framesOf(input, 22050));
        QByteArray out;
        c.push(input[0].data(), qint64(input[0].size() / 2), out);
        QVERIFY(TestPeek::sharedTheLastPiece(c));
    }

    // Kept to one core (taskset, a cgroup's cpuset), stereo starts no second thread, whatever
    // the machine has.
    void stereoOnOneCoreTakesNoOther()
    {
        const conwav::testing::OneCore one;
        if (!one.set())
            QSKIP("the affinity mask cannot be set here");
        const std::vector<std::vector<int16_t>> input = pieces();
        TrackConverter c({ 2, 16, 22050 }, framesOf(input, 22050));
        QByteArray out;
        c.push(input[0].data(), qint64(input[0].size() / 2), out);
        QVERIFY(!TestPeek::sharedTheLastPiece(c));
    }
};

QTEST_GUILESS_MAIN(TestConverter)
#include "test_converter.moc"
