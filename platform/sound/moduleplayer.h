#pragma once

#include "platform/sound/player.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace conwav::sound {

// The program's player lives in the sound module (libconwav-sound.so), which holds everything
// that decodes and plays: libsndfile, soxr's use for playback and Qt Multimedia. The program
// itself links none of them, so they cost nothing at start-up: the module is loaded at the
// first "open", and stays loaded. Until then "stop" and "close" do nothing; a module that
// cannot be loaded makes "open" fail, every time it is tried.
//
//   auto player = sound::makeDevicePlayer(); // nothing loaded yet
//   player->open(path);                      // loads the module, opens the file
//
// The module's one entry point:
//   extern "C" conwav::sound::Player* conwav_sound_make_player(); // nullptr on failure
inline constexpr const char* kModuleFileName = "libconwav-sound.so";
inline constexpr const char* kModuleEntry = "conwav_sound_make_player";

// Where the module is looked for, relative to the folder of the running program: beside an
// installed program's bin folder in its lib folder, then in the build tree's lib folder.
QStringList moduleFolders(const QString& programFolder);

// The player of the program: the user's default sound device, through the module found in
// moduleFolders() of the application's folder.
std::shared_ptr<Player> makeDevicePlayer();
// The same, with the module looked for in `folders`, in order.
std::shared_ptr<Player> makeModulePlayer(const QStringList& folders);

} // namespace conwav::sound
