// Start-up: from exec to the first window painted, conwav against a bare Qt Widgets window
// (bench_startup_bare). Both print "shown" once their window has first been painted (conwav
// only with CONWAV_STARTUP_MARK set) and end; the time is taken when that line arrives. Runs
// alternate, conwav first in one run and last in the next, after one unmeasured run each.
// For scale, the bare window is also timed holding one line of text (--text): the font
// system's start is paid by any window that shows text, and the bare window shows none.

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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

// Seconds from spawning `program` to its "shown" line; negative when it never says so.
double timeToShown(const Program& program)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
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
    double seconds = -1;
    if (spawned == 0) {
        QByteArray got;
        char buffer[256];
        ssize_t n;
        while (!got.contains("shown\n") && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        if (got.contains("shown\n"))
            seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            seconds = -1;
    }
    ::close(out[0]);
    return seconds;
}

} // namespace

int main()
{
    QTemporaryDir scratch; // conwav's temporary folder, where it makes its output folder
    if (!scratch.isValid())
        return 1;
    ::setenv("TMPDIR", QFile::encodeName(scratch.path()).constData(), 1);
    ::setenv("CONWAV_STARTUP_MARK", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const Program programs[]
        = { { CONWAV_PROGRAM, nullptr }, { BARE_PROGRAM, nullptr }, { BARE_PROGRAM, "--text" } };
    constexpr int kPrograms = 3;
    std::vector<double> times[kPrograms];
    // Run -1 is the unmeasured one.
    for (int run = -1; run < kRuns; ++run) {
        for (int i = 0; i < kPrograms; ++i) {
            const int which = run % 2 == 0 ? i : kPrograms - 1 - i;
            const double t = timeToShown(programs[which]);
            if (t < 0) {
                std::fprintf(stderr, "bench_startup: a program did not show its window\n");
                return 1;
            }
            if (run >= 0)
                times[which].push_back(t);
        }
    }
    const double x = median(times[0]);
    const double y = median(times[1]);
    const double text = median(times[2]);
    std::printf("startup, for scale: the bare window with one line of text = %.2f of the bare "
                "window (%.4f s)\n",
        text / y, text);
    std::printf(
        "startup: conwav/qt = %.2f (conwav %.4f s, qt %.4f s, median of %d)\n", x / y, x, y, kRuns);
    return 0;
}
