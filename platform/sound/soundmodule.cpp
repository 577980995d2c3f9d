// The sound module's entry points: the player of the user's default sound device, and a
// decoder of sound files for other readers. See module.h for how the program finds and loads
// it.

#include "platform/sound/decoderapi.h"
#include "platform/sound/player.h"
#include "platform/sound/qtoutput.h"

#include <QtGlobal>

#include <sndfile.h>

#include <cstring>
#include <exception>
#include <memory>

namespace {

void* decoderOpen(int fd, ConwavDecoderInfo* info, char* error, size_t errorSize)
{
    SF_INFO sf {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &sf, SF_FALSE);
    if (!file) {
        if (errorSize > 0) {
            std::strncpy(error, sf_strerror(nullptr), errorSize - 1);
            error[errorSize - 1] = '\0';
        }
        return nullptr;
    }
    *info = { sf.frames, sf.samplerate, sf.channels,
        (sf.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 1 : 0 };
    return file;
}

int64_t decoderSeek(void* decoder, int64_t frame)
{
    return sf_seek(static_cast<SNDFILE*>(decoder), frame, SEEK_SET);
}

int64_t decoderReadShort(void* decoder, int16_t* samples, int64_t frames)
{
    return sf_readf_short(static_cast<SNDFILE*>(decoder), samples, frames);
}

const char* decoderError(void* decoder)
{
    return sf_strerror(static_cast<SNDFILE*>(decoder));
}

void decoderClose(void* decoder)
{
    if (decoder)
        sf_close(static_cast<SNDFILE*>(decoder));
}

const ConwavDecoderApi kDecoder { decoderOpen, decoderSeek, decoderReadShort, decoderError,
    decoderClose };

} // namespace

extern "C" Q_DECL_EXPORT conwav::sound::Player* conwav_sound_make_player()
{
    try {
        return new conwav::sound::SoundPlayer(std::make_unique<conwav::sound::QtOutput>());
    } catch (const std::exception&) {
        return nullptr;
    }
}

extern "C" Q_DECL_EXPORT const ConwavDecoderApi* conwav_sound_decoder_api()
{
    return &kDecoder;
}
