#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace conwav::sound {

// The sound module, libconwav-sound.so, holds everything that links libsndfile and Qt
// Multimedia; the program links neither, and loads the module at its first use (a sound opened
// for playback, a FLAC data file of a disc image). It is never unloaded. Its entry points:
//
//   extern "C" conwav::sound::Player* conwav_sound_make_player();  // nullptr on failure
//   extern "C" const ConwavDecoderApi* conwav_sound_decoder_api(); // see moduledecoder.cpp
inline constexpr const char* kModuleFileName = "libconwav-sound.so";

// Where the module is looked for, relative to the folder of the running program: beside an
// installed program's bin folder in its lib folder, then in the build tree's lib folder.
QStringList moduleFolders(const QString& programFolder);
// moduleFolders() of the running application's folder.
QStringList programModuleFolders();

// The entry point `symbol` of the module found first in `folders`. Throws PlatformError, with
// every folder's reason, when no module there loads or has it. Safe from any thread.
QFunctionPointer moduleEntry(const char* symbol, const QStringList& folders);
// The same for another of the program's modules, by its file name (the network module's,
// libconwav-network.so, lives beside the sound module).
QFunctionPointer moduleEntry(const char* fileName, const char* symbol, const QStringList& folders);

} // namespace conwav::sound
