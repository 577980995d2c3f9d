#include "platform/sound/moduledecoder.h"

#include "platform/error.h"
#include "platform/sound/decoderapi.h"
#include "platform/sound/log.h"
#include "platform/sound/module.h"

namespace conwav::sound {

namespace {

using GetApi = const ConwavDecoderApi* (*)();

// Looked up once; a module that cannot be loaded is tried again at the next decoder.
const ConwavDecoderApi& api()
{
    static const ConwavDecoderApi* const entries = [] {
        const auto get = reinterpret_cast<GetApi>(
            moduleEntry("conwav_sound_decoder_api", programModuleFolders()));
        const ConwavDecoderApi* got = get();
        if (!got)
            throw PlatformError(Reason::SoundModuleGivesNoDecoder);
        return got;
    }();
    return *entries;
}

} // namespace

ModuleDecoder::ModuleDecoder(int fd)
{
    ConwavDecoderInfo info {};
    char error[256] = {};
    m_decoder = api().open(fd, &info, error, sizeof error);
    if (!m_decoder) {
        // libsndfile's own words are for the developers' log; the reason says it in French.
        qCDebug(lcSound) << "the decoder refused the file:" << error;
        throw PlatformError(Reason::SoundUndecodable, { QString::fromUtf8(error) });
    }
    m_info = { info.frames, info.rate, info.channels, info.pcm16 != 0 };
}

ModuleDecoder::~ModuleDecoder()
{
    api().close(m_decoder);
}

bool ModuleDecoder::seek(qint64 frame)
{
    return api().seek(m_decoder, frame) == frame;
}

qint64 ModuleDecoder::readShorts(qint16* samples, qint64 frames)
{
    const int64_t got = api().readShort(m_decoder, samples, frames);
    return got > 0 ? got : 0;
}

QString ModuleDecoder::error() const
{
    return QString::fromUtf8(api().error(m_decoder));
}

} // namespace conwav::sound
