// The thread a share of each piece's work runs on: each piece's share runs once, on that very
// piece, and is done when wait() returns; its failure comes back to the caller, and the thread
// goes on with the next piece; ending it with a piece under way waits for that piece. Each with
// the handoff slept through and with it watched for.

#include "platform/disc/piecethread.h"

#include <QTest>

#include <numeric>
#include <stdexcept>
#include <vector>

using conwav::disc::PieceThread;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::chrono::microseconds)

class TestPieceThread : public QObject {
    Q_OBJECT

private slots:
    void sharesEachPiece_data() { spins(); }
    void sharesEachPiece()
    {
        QFETCH(std::chrono::microseconds, spin);
        long long seen = 0;
        int pieces = 0;
        PieceThread thread(
            [&](const int16_t* p, size_t n) {
                seen = std::accumulate(p, p + n, 0LL);
                ++pieces;
            },
            spin);
        std::vector<int16_t> piece(4096);
        for (int i = 0; i < 500; ++i) {
            std::fill(piece.begin(), piece.end(), int16_t(i));
            // Every other piece a different length, so that a stale length shows too.
            const size_t n = piece.size() - size_t(i % 2);
            thread.start(piece.data(), n);
            thread.wait();
            QCOMPARE(seen, (long long)i * (long long)n);
            QCOMPARE(pieces, i + 1);
        }
    }

    void handsBackFailure_data() { spins(); }
    void handsBackFailure()
    {
        QFETCH(std::chrono::microseconds, spin);
        int pieces = 0;
        PieceThread thread(
            [&](const int16_t* p, size_t) {
                ++pieces;
                if (*p == 3)
                    throw std::runtime_error("piece 3");
            },
            spin);
        for (int16_t i = 0; i < 6; ++i) {
            thread.start(&i, 1);
            if (i == 3) {
                QVERIFY_THROWS_EXCEPTION(std::runtime_error, thread.wait());
            } else {
                thread.wait();
            }
        }
        QCOMPARE(pieces, 6);
    }

    void endsAfterThePieceUnderWay_data() { spins(); }
    void endsAfterThePieceUnderWay()
    {
        QFETCH(std::chrono::microseconds, spin);
        std::vector<int16_t> piece(1 << 20, 1);
        long long seen = 0;
        {
            PieceThread thread(
                [&](const int16_t* p, size_t n) { seen = std::accumulate(p, p + n, 0LL); }, spin);
            thread.start(piece.data(), piece.size());
        }
        QCOMPARE(seen, (long long)piece.size());
    }

private:
    static void spins()
    {
        QTest::addColumn<std::chrono::microseconds>("spin");
        QTest::newRow("asleep") << 0us;
        QTest::newRow("watched") << 300us;
        QTest::newRow("watched longer than the work") << 1000000us;
    }
};

QTEST_GUILESS_MAIN(TestPieceThread)
#include "test_piecethread.moc"
