#pragma once

#include "platform/sound/audiooutput.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace conwav::sound {

// A sound device that plays nothing: it takes the formats it is told to take (all of them when
// the list is empty), consumes samples only when its virtual clock is advanced, and keeps every
// byte it consumed, unless told to forget them. Without a device (setAvailable(false)) it fails
// as a machine without sound.
class NullOutput : public AudioOutput {
public:
    explicit NullOutput(std::vector<PcmFormat> accepted = {},
        PcmFormat preferred = { 44100, 2, PcmFormat::Sample::Int16 });

    void setAvailable(bool available) { m_available = available; }
    // What the device reports as supported, in place of the list; and what it prefers.
    void setSupported(std::function<bool(const PcmFormat&)> supported)
    {
        m_supported = std::move(supported);
    }
    void setPreferred(const PcmFormat& preferred) { m_preferred = preferred; }
    // Formats that start() refuses although the device reports them as supported.
    void setRefusedAtStart(std::function<bool(const PcmFormat&)> refused)
    {
        m_refusedAtStart = std::move(refused);
    }
    // Keeps only the count of the bytes consumed, not the bytes (for long sounds).
    void setKeepPlayed(bool keep) { m_keepPlayed = keep; }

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
    qint64 playedBytes() const { return m_playedBytes; }
    qint64 playedUSecs() const;

private:
    qint64 pull(qint64 bytes);

    std::vector<PcmFormat> m_accepted;
    std::function<bool(const PcmFormat&)> m_supported;
    std::function<bool(const PcmFormat&)> m_refusedAtStart;
    PcmFormat m_preferred;
    bool m_available = true;
    bool m_keepPlayed = true;
    qint64 m_playedBytes = 0;
    QIODevice* m_source = nullptr;
    PcmFormat m_format;
    QByteArray m_played;
    qint64 m_clockUSecs = 0;
    int m_starts = 0;
};

} // namespace conwav::sound
