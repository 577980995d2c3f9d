// A child process for the signal tests: starts the copies ahead of COUNT tracks of the disc image
// IMAGE into C:\Windows\Temp\ConWav (under TEMP_FOLDER), and keeps a track's audio in the cache
// folder CACHE_FOLDER, with the program's own termination clean-up; once every copy is made and
// pending, it says "ready" and waits for a signal to end it.
//   ahead_until_signal TEMP_FOLDER IMAGE COUNT CACHE_FOLDER

#include "platform/disc/keptaudio.h"
#include "platform/files/filesystem.h"
#include "platform/files/termination.h"
#include "platform/volumes/machinevolume.h"

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace conwav;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: ahead_until_signal TEMP_FOLDER IMAGE COUNT CACHE_FOLDER\n");
        return 2;
    }
    files::installTerminationCleanup();
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QByteArray(argv[2]));
    const files::FileSystem fs(drives, QByteArray(argv[1]), volumes::machineVolume);
    std::vector<std::unique_ptr<files::FileSystem::AheadCopy>> copies;
    const int count = QByteArray(argv[3]).toInt();
    for (int t = 1; t <= count; ++t) {
        const QString name = QStringLiteral("Piste%1.wav").arg(t, 2, 10, QLatin1Char('0'));
        copies.push_back(fs.startCopy(QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\") + name,
            QStringLiteral("C:\\Windows\\Temp\\ConWav\\") + name));
        if (!copies.back()) {
            std::fprintf(stderr, "ahead_until_signal: no copy ahead of %s\n", qPrintable(name));
            return 3;
        }
    }
    for (const auto& copy : copies) {
        if (copy->failed())
            return 3;
    }
    disc::KeptAudio kept(QByteArray(argv[4]), QByteArrayLiteral("a disc"));
    const auto writer = kept.keep(1, 1);
    if (!writer)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
