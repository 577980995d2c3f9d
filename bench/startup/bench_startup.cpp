// Start-up: from exec to the first window painted, on a private Xvfb display that the benchmark
// starts (skipped, saying why, where it cannot), conwav against a plain Qt window of the same
// twenty controls (bench_startup_twenty), and their peak resident memory at the first paint;
// for scale, against the same window with conwav's look (bench_startup_styled).
// Each prints "shown" once its window has first been painted (conwav only with
// CONWAV_STARTUP_MARK set), then "peak N", its peak resident memory in kB at that moment (the
// kernel's VmHWM: what its end does after is not counted), and ends; the time is taken when the
// "shown" line arrives. Runs alternate, the order reversed from one run to the next, after one
// unmeasured run each. For scale, a bare Qt window is also timed, empty and holding one line of
// text.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 21;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Program {
    const char* path;
    const char* argument; // or null
};

double load()
{
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    return one;
}

// A private X server: Xvfb on the first free display, which it writes to a pipe once ready.
class PrivateDisplay {
public:
    // Empty when it started; else why not.
    QByteArray start()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return "no pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen",
            "0", "1920x1080x24", nullptr };
        const int spawned
            = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            m_pid = -1;
            return "Xvfb is not installed (scripts/setup-deps installs it)";
        }
        QByteArray number;
        pollfd p { ready[0], POLLIN, 0 };
        char c;
        while (!number.endsWith('\n') && ::poll(&p, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1)
            number.append(c);
        ::close(ready[0]);
        if (!number.endsWith('\n'))
            return "Xvfb did not start";
        m_display = ':' + number.trimmed();
        return {};
    }
    ~PrivateDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const QByteArray& name() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

struct Shown {
    double seconds = -1; // from spawning to the "shown" line; negative when it never came
    double peakMiB = 0; // peak resident memory when the window was first shown
    double exitMiB = 0; // peak resident memory over the whole run, its end included
};

Shown timeToShown(const Program& program)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[]
        = { const_cast<char*>(program.path), const_cast<char*>(program.argument), nullptr };
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Shown shown;
    double& seconds = shown.seconds;
    if (spawned == 0) {
        QByteArray got;
        char buffer[256];
        ssize_t n;
        while (!got.contains("shown\n") && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        if (got.contains("shown\n"))
            seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Then its peak resident memory at that moment, which it reads itself before it ends.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        int status = 0;
        struct rusage usage { };
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            seconds = -1;
        shown.exitMiB = double(usage.ru_maxrss) / 1024;
        const qsizetype at = got.indexOf("\npeak ");
        bool ok = false;
        const long kib = at < 0 ? -1 : got.mid(at + 6).split('\n').value(0).toLong(&ok);
        if (!ok || kib <= 0)
            seconds = -1;
        shown.peakMiB = double(kib) / 1024;
    }
    ::close(out[0]);
    return shown;
}

} // namespace

int main()
{
    PrivateDisplay display;
    if (const QByteArray why = display.start(); !why.isEmpty()) {
        std::printf("startup: skipped: %s\n", why.constData());
        return 0;
    }
    QTemporaryDir scratch; // conwav's temporary folder, where it makes its output folder
    if (!scratch.isValid())
        return 1;
    ::setenv("TMPDIR", QFile::encodeName(scratch.path()).constData(), 1);
    ::setenv("CONWAV_STARTUP_MARK", "1", 1);
    ::setenv("DISPLAY", display.name().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");

    const Program programs[] = { { CONWAV_PROGRAM, nullptr }, { TWENTY_PROGRAM, nullptr },
        { BARE_PROGRAM, nullptr }, { BARE_PROGRAM, "--text" }, { STYLED_PROGRAM, nullptr } };
    constexpr int kPrograms = 5;
    std::vector<double> times[kPrograms];
    std::vector<double> memory[kPrograms];
    std::vector<double> memoryToExit[kPrograms];
    // Run -1 is the unmeasured one.
    for (int run = -1; run < kRuns; ++run) {
        for (int i = 0; i < kPrograms; ++i) {
            const int which = run % 2 == 0 ? i : kPrograms - 1 - i;
            const Shown shown = timeToShown(programs[which]);
            if (shown.seconds < 0) {
                std::fprintf(stderr, "bench_startup: a program did not show its window\n");
                return 1;
            }
            if (run >= 0) {
                times[which].push_back(shown.seconds);
                memory[which].push_back(shown.peakMiB);
                memoryToExit[which].push_back(shown.exitMiB);
            }
        }
    }
    const double x = median(times[0]);
    const double y = median(times[1]);
    std::printf("startup, for scale: a bare Qt window %.4f s, with one line of text %.4f s\n",
        median(times[2]), median(times[3]));
    std::printf("startup: conwav/qt-twenty = %.2f (conwav %.4f s, qt-twenty %.4f s, median of %d, "
                "load %.2f)\n",
        x / y, x, y, kRuns, load());
    const double z = median(times[4]);
    std::printf("startup-styled: conwav/qt-twenty-styled = %.2f (conwav %.4f s, qt-twenty-styled "
                "%.4f s, median of %d: the same window with conwav's style, faces and colours, "
                "for scale)\n",
        x / z, x, z, kRuns);
    const double mx = median(memory[0]);
    const double my = median(memory[1]);
    std::printf("startup-memory: conwav/qt-twenty = %.2f (conwav %.1f MiB, qt-twenty %.1f MiB, "
                "peak resident at the first paint, median of %d)\n",
        mx / my, mx, my, kRuns);
    const double ex = median(memoryToExit[0]);
    const double ey = median(memoryToExit[1]);
    std::printf("startup-memory, for scale: to the end of the run conwav %.1f MiB, qt-twenty "
                "%.1f MiB (%.2f)\n",
        ex, ey, ex / ey);
    return 0;
}
