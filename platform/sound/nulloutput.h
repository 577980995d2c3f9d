#pragma once

#include "platform/sound/audiooutput.h"

#include <QByteArray>
#include <vector>

namespace conwav::sound {

// A sound device that plays nothing: it takes the formats it is told to take (all of them when
// the list is empty), consumes samples only when its virtual clock is advanced, and keeps every
// byte it consumed. Without a device (setAvailable(false)) it fails as a machine without sound.
class NullOutput : public AudioOutput {
public:
    explicit NullOutput(std::vector<PcmFormat> accepted = {},
        PcmFormat preferred = { 44100, 2, PcmFormat::Sample::Int16 });

    void setAvailable(bool available) { m_available = available; }

    PcmFormat formatFor(const PcmFormat& wanted) override;
    void start(QIODevice* source, const PcmFormat& format) override;
    void stop() noexcept override;

    // Consumes what `usecs` of playing takes; returns the bytes consumed.
    qint64 advance(qint64 usecs);
    // Consumes the rest of the sound.
    qint64 drain();

    bool isPlaying() const { return m_source != nullptr; }
    int starts() const { return m_starts; }
    const PcmFormat& format() const { return m_format; }
    // The bytes consumed since the last start.
    const QByteArray& played() const { return m_played; }
    qint64 playedUSecs() const;

private:
    qint64 pull(qint64 bytes);

    std::vector<PcmFormat> m_accepted;
    PcmFormat m_preferred;
    bool m_available = true;
    QIODevice* m_source = nullptr;
    PcmFormat m_format;
    QByteArray m_played;
    qint64 m_clockUSecs = 0;
    int m_starts = 0;
};

} // namespace conwav::sound
