#pragma once

#include "platform/sound/audiooutput.h"

#include <memory>

class QAudioSink;

namespace conwav::sound {

// The user's default sound device through Qt Multimedia. The sink pulls its samples on the
// thread that started it, a piece at a time, so the window thread never waits on the sound.
class QtOutput : public AudioOutput {
public:
    QtOutput();
    ~QtOutput() override;

    PcmFormat formatFor(const PcmFormat& wanted) override;
    void start(QIODevice* source, const PcmFormat& format) override;
    void stop() noexcept override;

    // The microseconds of sound the device has taken since the start.
    qint64 processedUSecs() const;
    bool isActive() const;

private:
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace conwav::sound
