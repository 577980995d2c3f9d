// Quantising and dither of the converter: rounding, saturation and byte order at every position
// of a buffer (the vector paths take whole groups, the rest goes one by one), and the dither's
// sequence as converter.h documents it.

#include "platform/disc/converter.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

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
};

QTEST_GUILESS_MAIN(TestConverter)
#include "test_converter.moc"
