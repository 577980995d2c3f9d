#pragma once

// What the benchmarks share: a machine in a scratch folder with the CD mapped as E:, timing,
// medians, running the tool a user would run instead, and the one line each figure ends with.

#include "app/form1.h"
#include "app/platform.h"
#include "platform/cores.h"
#include "platform/files/filesystem.h"
#include "platform/volumes/machinevolume.h"
#include "tests/onecore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace conwav::bench {

struct Scratch {
    QTemporaryDir dir;
    QString cd = dir.filePath(QStringLiteral("cd"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString out = tmp + QStringLiteral("/ConWav");

    Scratch()
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
    }

    Platform platform() const
    {
        files::DriveTable drives;
        drives.map(u'C', QFile::encodeName(dir.path()));
        drives.map(u'E', QFile::encodeName(cd));
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            drives, QFile::encodeName(tmp), volumes::machineVolume);
        p.programDir = dir.filePath(QStringLiteral("program"));
        p.screenPixels = QSize(1920, 1080);
        p.endProgram = [] {
        };
        return p;
    }
};

template <typename F> double seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load average over the last minute, as uptime shows it: other work on the
// machine makes every figure noisier.
inline double load()
{
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    return one;
}

// Starts a program as a shell would, its output thrown away; its process id, or -1.
inline pid_t spawn(const QStringList& arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

inline bool succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program as a shell would, its output thrown away; false when it fails.
inline bool run(const QStringList& arguments)
{
    const pid_t pid = spawn(arguments);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && succeeded(status);
}

// Runs the commands `at once` at a time, as xargs -P does, each starting as soon as one ends;
// false when one fails.
inline bool runParallel(const std::vector<QStringList>& commands, int atOnce)
{
    bool ok = true;
    int running = 0;
    const auto reap = [&] {
        int status = 0;
        if (::waitpid(-1, &status, 0) <= 0 || !succeeded(status))
            ok = false;
        --running;
    };
    for (const QStringList& command : commands) {
        if (running == atOnce)
            reap();
        if (spawn(command) > 0)
            ++running;
        else
            ok = false;
    }
    while (running > 0)
        reap();
    return ok;
}

// Keeps the calling thread, and every thread and process it starts from then on, to the first
// core of its mask, as taskset -c does; the mask comes back at the end of the scope.
using OneCore = conwav::testing::OneCore;

inline void report(const char* name, const char* reference, const std::vector<double>& conwav,
    const std::vector<double>& other)
{
    const double a = median(conwav);
    const double b = median(other);
    std::printf("%s: conwav/%s = %.2f (conwav %.4f s, %s %.4f s, median of %zu, load %.2f)\n", name,
        reference, a / b, a, reference, b, conwav.size(), load());
    std::fflush(stdout);
}

inline void removeFiles(const QString& folder)
{
    QDir d(folder);
    for (const QString& name : d.entryList(QDir::Files | QDir::Hidden))
        d.remove(name);
}

} // namespace conwav::bench
