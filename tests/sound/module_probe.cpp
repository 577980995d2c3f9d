// A stand-in for the program's player, for the install test: placed beside the installed
// program, it opens the file it is given through the sound module found by the program's own
// rule, prints the length in milliseconds and whether the module had been loaded before the
// open ("before: no"), and fails when the module is not found.

#include "platform/error.h"
#include "platform/sound/moduleplayer.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

bool moduleLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libconwav-sound.so");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const bool before = moduleLoaded();
    const auto player = conwav::sound::makeDevicePlayer();
    try {
        player->open(QByteArray(argv[1]));
        std::printf("before: %s\nlength: %lld\n", before ? "yes" : "no",
            static_cast<long long>(player->lengthMs()));
    } catch (const conwav::PlatformError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.reason()));
        return 1;
    }
    return 0;
}
