#pragma once

#include "platform/sound/module.h"
#include "platform/sound/player.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace conwav::sound {

// The program's player lives in the sound module (module.h), so that libsndfile and Qt
// Multimedia cost nothing at start-up: the module is loaded at the first "open". Until then
// "stop" and "close" do nothing; a module that cannot be loaded makes "open" fail, every time
// it is tried.
//
//   auto player = sound::makeDevicePlayer(); // nothing loaded yet
//   player->open(path);                      // loads the module, opens the file

// The player of the program: the user's default sound device, through the module found in
// moduleFolders() of the application's folder.
std::shared_ptr<Player> makeDevicePlayer();
// The same, with the module looked for in `folders`, in order.
std::shared_ptr<Player> makeModulePlayer(const QStringList& folders);

} // namespace conwav::sound
