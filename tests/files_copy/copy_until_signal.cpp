// A child process for the signal tests: copies E:\big.wav into C:\Windows\Temp\ConWav with the
// program's own copy and the program's own termination clean-up, until a signal ends it.
//   copy_until_signal SOURCE_FOLDER TEMP_FOLDER
// Exits 0 if the copy ends, 3 if it fails. Files are limited to 1 GiB so that a copy the test
// fails to interrupt ends with an error instead of filling the disk.

#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/files/termination.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace conwav;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_until_signal SOURCE_FOLDER TEMP_FOLDER\n");
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(1) << 30;
    ::setrlimit(RLIMIT_FSIZE, &limit);

    files::installTerminationCleanup();
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QByteArray(argv[1]));
    const files::FileSystem fs(drives, QByteArray(argv[2]));
    try {
        fs.copyFile(
            QStringLiteral("E:\\big.wav"), QStringLiteral("C:\\Windows\\Temp\\ConWav\\big.wav"));
    } catch (const PlatformError& e) {
        std::fprintf(stderr, "copy_until_signal: %s\n", e.what());
        return 3;
    }
    return 0;
}
