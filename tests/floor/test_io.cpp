// Descriptors read and written whole, files from outside read with a bound, copies between
// descriptors: what every layer above does with the system's files goes through these.

#include "platform/floor/fd.h"
#include "platform/floor/io.h"
#include "platform/floor/wholefile.h"
#include "tests/notregularfiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace conwav;
using conwav::testing::Special;

namespace {

std::atomic<int> g_signals { 0 };

void onSignal(int)
{
    ++g_signals;
}

// SIGUSR1 counted, and left without SA_RESTART: a blocked read or write it reaches returns EINTR
// (or a short count), as for a program whose signals interrupt system calls.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_old, nullptr); }

private:
    struct sigaction m_old { };
};

// Whether the thread `tid` of this process sleeps (blocked in a system call).
bool sleeping(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'S';
}

// A thread that runs `work` and, once it has started, can be interrupted while it sleeps.
class Worker {
public:
    template <typename Work>
    explicit Worker(Work work)
        : m_thread([this, work] {
            m_tid = pid_t(::syscall(SYS_gettid));
            work();
        })
    {
    }
    ~Worker()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits until it sleeps, then signals it and waits for the handler to have run.
    bool interruptWhenAsleep()
    {
        const int before = g_signals;
        if (!QTest::qWaitFor([this] { return m_tid != 0 && sleeping(m_tid); }))
            return false;
        ::pthread_kill(m_thread.native_handle(), SIGUSR1);
        return QTest::qWaitFor([before] { return g_signals > before; });
    }
    void join() { m_thread.join(); }

private:
    std::atomic<pid_t> m_tid { 0 };
    std::thread m_thread;
};

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestIo : public QObject {
    Q_OBJECT
private slots:
    void fdOwnsOne();
    void transferGoesOn_data();
    void transferGoesOn();
    void readFullThroughSignals();
    void writeFullThroughSignals();
    void wholeFile_data();
    void wholeFile();
    void wholeFileOfUnknownLength();
    void copyFileWhole_data();
    void copyFileWhole();
    void copyByKernelRange();

private:
    QTemporaryDir m_dir;
};

void TestIo::fdOwnsOne()
{
    int pipeFds[2];
    QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
    {
        Fd a(pipeFds[0]);
        Fd b(std::move(a));
        QVERIFY(!a.valid());
        QCOMPARE(b.get(), pipeFds[0]);
        Fd c;
        c = std::move(b);
        QCOMPARE(c.get(), pipeFds[0]);
    }
    // Closed once, by its last owner: the number is free again, and the other end sees no reader.
    QCOMPARE(::fcntl(pipeFds[0], F_GETFD), -1);
    Fd w(pipeFds[1]);
    QCOMPARE(w.close(), 0);
    QVERIFY(!w.valid());
    QCOMPARE(w.close(), 0);
}

// A scripted system call: each step moves that many bytes (at most what is asked), or fails with
// -errno.
void TestIo::transferGoesOn_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<int>("error");
    QTest::newRow("whole at once") << QList<int> { 10 } << qint64(10) << qint64(10) << 0;
    QTest::newRow("short reads") << QList<int> { 3, 1, 6 } << qint64(10) << qint64(10) << 0;
    QTest::newRow("interrupted") << QList<int> { -EINTR, 4, -EINTR, -EINTR, 6 } << qint64(10)
                                 << qint64(10) << 0;
    QTest::newRow("end of file") << QList<int> { 4, 0 } << qint64(10) << qint64(4) << 0;
    QTest::newRow("failure after some")
        << QList<int> { 4, -EIO } << qint64(10) << qint64(-1) << EIO;
    QTest::newRow("nothing asked") << QList<int> {} << qint64(0) << qint64(0) << 0;
}

void TestIo::transferGoesOn()
{
    QFETCH(QList<int>, steps);
    QFETCH(qint64, size);
    QFETCH(qint64, expected);
    QFETCH(int, error);
    qsizetype step = 0;
    const qint64 result = transferFull(size, [&](qint64, qint64 left) -> ssize_t {
        if (step == steps.size())
            return 0;
        const int s = steps.at(step++);
        if (s < 0) {
            errno = -s;
            return -1;
        }
        return ssize_t(std::min<qint64>(s, left));
    });
    QCOMPARE(result, expected);
    if (error)
        QCOMPARE(errno, error);
}

void TestIo::readFullThroughSignals()
{
    InterruptingSignal signal;
    int p[2];
    QCOMPARE(::pipe2(p, O_CLOEXEC), 0);
    Fd in(p[0]);
    Fd out(p[1]);
    QVERIFY(writeFull(out.get(), "abc", 3));
    char buffer[8] = {};
    qint64 got = -2;
    // The first read takes the three bytes there; the second sleeps for the rest and is
    // interrupted twice.
    Worker reader([&] { got = readFull(in.get(), buffer, 8); });
    QVERIFY(reader.interruptWhenAsleep());
    QVERIFY(reader.interruptWhenAsleep());
    QVERIFY(writeFull(out.get(), "defgh", 5));
    reader.join();
    QCOMPARE(got, qint64(8));
    QCOMPARE(QByteArray(buffer, 8), QByteArray("abcdefgh"));
}

void TestIo::writeFullThroughSignals()
{
    InterruptingSignal signal;
    int p[2];
    QCOMPARE(::pipe2(p, O_CLOEXEC), 0);
    Fd in(p[0]);
    Fd out(p[1]);
    // Four times what the pipe holds: the write sleeps until the pipe is read, and is
    // interrupted with part of it written.
    const QByteArray bytes = randomBytes(qsizetype(4) << 16);
    bool written = false;
    // The writer closes its end when done, so that a write given up early ends the read short.
    Worker writer([&] {
        written = writeFull(out.get(), bytes.constData(), bytes.size());
        out.reset();
    });
    QVERIFY(writer.interruptWhenAsleep());
    QVERIFY(writer.interruptWhenAsleep());
    QByteArray read(bytes.size(), Qt::Uninitialized);
    const qint64 got = readFull(in.get(), read.data(), read.size());
    writer.join();
    QCOMPARE(got, qint64(read.size()));
    QVERIFY(written);
    QVERIFY(read == bytes);
}

void TestIo::wholeFile_data()
{
    QTest::addColumn<Special>("special");
    QTest::addColumn<qint64>("bytes"); // a regular file of that length, or -1 for none
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("error");
    const int follow = int(Links::Follow);
    const int refuse = int(Links::Refuse);
    // The bound is 1000 bytes.
    QTest::newRow("small") << Special::None << qint64(10) << follow << int(FileFailure::None) << 0;
    QTest::newRow("empty") << Special::None << qint64(0) << follow << int(FileFailure::None) << 0;
    QTest::newRow("at the bound") << Special::None << qint64(1000) << follow
                                  << int(FileFailure::None) << 0;
    QTest::newRow("one byte over")
        << Special::None << qint64(1001) << follow << int(FileFailure::TooLarge) << 0;
    QTest::newRow("far over") << Special::None << qint64(1) << follow << int(FileFailure::TooLarge)
                              << 0;
    QTest::newRow("missing") << Special::None << qint64(-1) << follow
                             << int(FileFailure::CannotOpen) << ENOENT;
    QTest::newRow("fifo") << Special::Fifo << qint64(-1) << follow << int(FileFailure::NotRegular)
                          << 0;
    QTest::newRow("socket") << Special::Socket << qint64(-1) << follow
                            << int(FileFailure::NotRegular) << 0;
    QTest::newRow("device") << Special::Device << qint64(-1) << follow
                            << int(FileFailure::NotRegular) << 0;
    QTest::newRow("device, links refused")
        << Special::Device << qint64(-1) << refuse << int(FileFailure::CannotOpen) << ELOOP;
}

void TestIo::wholeFile()
{
    QFETCH(Special, special);
    QFETCH(qint64, bytes);
    QFETCH(int, links);
    QFETCH(int, failure);
    QFETCH(int, error);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QByteArray native = QFile::encodeName(path);
    QByteArray written;
    if (bytes >= 0) {
        // "far over": a sparse file far past the bound, which must not be allocated.
        written = randomBytes(qsizetype(bytes));
        writeFile(path, written);
        if (QByteArray(QTest::currentDataTag()) == "far over")
            QCOMPARE(::truncate(native.constData(), off_t(1) << 40), 0);
    }
    conwav::testing::makeSpecial(native, special);
    conwav::testing::FifoWatchdog watchdog(native);
    const WholeFile whole = readWholeFile(native, 1000, Links(links));
    QVERIFY(!watchdog.fired());
    QCOMPARE(int(whole.failure), failure);
    QCOMPARE(whole.error, error);
    if (failure == int(FileFailure::None))
        QVERIFY(whole.bytes == written);
    else
        QVERIFY(whole.bytes.isEmpty());
    if (special == Special::None && bytes < 0)
        return;
    const OpenedRegular opened = openRegular(native, Links(links));
    QCOMPARE(opened.fd.valid(),
        failure == int(FileFailure::None) || failure == int(FileFailure::TooLarge));
}

// Files of the kernel's that say they are empty and are not: what is read counts, within the bound.
void TestIo::wholeFileOfUnknownLength()
{
    const WholeFile status = readWholeFile("/proc/self/status", 1 << 20);
    QCOMPARE(int(status.failure), int(FileFailure::None));
    QCOMPARE(status.size, qint64(0));
    QVERIFY(status.bytes.startsWith("Name:"));
    const WholeFile bounded = readWholeFile("/proc/self/status", 16);
    QCOMPARE(int(bounded.failure), int(FileFailure::TooLarge));
}

void TestIo::copyFileWhole_data()
{
    QTest::addColumn<QByteArray>("source");
    // A regular file (the kernel's ways), a pipe (reads and writes), a kernel file that says it is
    // empty (neither kernel way gives a byte).
    QTest::newRow("regular file") << QByteArray("file");
    QTest::newRow("pipe") << QByteArray("pipe");
    QTest::newRow("kernel file") << QByteArray("/proc/self/status");
}

void TestIo::copyFileWhole()
{
    QFETCH(QByteArray, source);
    const QByteArray bytes = randomBytes((qsizetype(1) << 20) + 3);
    const QString to = m_dir.filePath(QStringLiteral("copy-") + QString::number(qHash(source)));
    Fd out(
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    QVERIFY(out.valid());
    CopyResult r;
    if (source == "file") {
        const QString from = m_dir.filePath(QStringLiteral("source"));
        writeFile(from, bytes);
        Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
        r = copyFile(in.get(), out.get());
        QVERIFY(contents(to) == bytes);
    } else if (source == "pipe") {
        int p[2];
        QCOMPARE(::pipe2(p, O_CLOEXEC), 0);
        Fd in(p[0]);
        Fd writing(p[1]);
        std::thread feeder([&] {
            writeFull(writing.get(), bytes.constData(), bytes.size());
            writing.reset();
        });
        r = copyFile(in.get(), out.get());
        feeder.join();
        QVERIFY(contents(to) == bytes);
    } else {
        Fd in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
        r = copyFile(in.get(), out.get());
        QVERIFY(contents(to).startsWith("Name:"));
    }
    QVERIFY(r.done);
    QCOMPARE(int(r.failure), int(CopyResult::Failure::None));
}

void TestIo::copyByKernelRange()
{
    const QByteArray bytes = randomBytes(100000);
    const QString from = m_dir.filePath(QStringLiteral("range-source"));
    writeFile(from, bytes);
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    const QString to = m_dir.filePath(QStringLiteral("range-copy"));
    Fd out(
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // A range from the middle, then one that asks for more than the file holds.
    qint64 offset = 1000;
    CopyResult r = copyByKernel(in.get(), &offset, out.get(), 5000);
    QVERIFY(r.done);
    QVERIFY(!r.ended);
    QCOMPARE(r.copied, qint64(5000));
    QCOMPARE(offset, qint64(6000));
    offset = 90000;
    r = copyByKernel(in.get(), &offset, out.get(), 20000);
    QVERIFY(!r.done);
    QVERIFY(r.ended);
    QCOMPARE(r.copied, qint64(10000));
    QCOMPARE(offset, qint64(100000));
    QVERIFY(contents(to) == bytes.mid(1000, 5000) + bytes.mid(90000));
    // The source's own offset is not moved by a copy at an offset.
    QCOMPARE(::lseek(in.get(), 0, SEEK_CUR), off_t(0));
}

QTEST_GUILESS_MAIN(TestIo)
#include "test_io.moc"
