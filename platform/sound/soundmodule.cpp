// The sound module's entry point: the player of the user's default sound device. See
// moduleplayer.h for how the program finds and loads it.

#include "platform/sound/player.h"
#include "platform/sound/qtoutput.h"

#include <QtGlobal>

#include <exception>
#include <memory>

extern "C" Q_DECL_EXPORT conwav::sound::Player* conwav_sound_make_player()
{
    try {
        return new conwav::sound::SoundPlayer(std::make_unique<conwav::sound::QtOutput>());
    } catch (const std::exception&) {
        return nullptr;
    }
}
