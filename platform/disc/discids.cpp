/*
 * Turns a table of contents into the numbers and strings that identify a disc, without reading any
 * audio. One pass over the tracks gathers the start sectors and running sums, then the lead-out
 * closes them. The path and file name are built from the stored sums on request.
 */
#include "platform/disc/discids.h"

#include "platform/disc/cd.h"
#include "platform/disc/riff.h"

#include <QCryptographicHash>

#include <algorithm>

namespace conwav::disc {

namespace {

QString hex8(quint32 n)
{
    return QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0'));
}

QString musicBrainzId(const Toc& toc)
{
    // On a CD-Extra disc the audio session ends where the last audio track does.
    const auto lastAudio = std::find_if(
        toc.tracks.rbegin(), toc.tracks.rend(), [](const TocTrack& t) { return t.audio; });
    // True only when a data track follows the last audio track; a disc with no audio tracks, or
    // one ending in audio, keeps its real lead-out.
    const bool extra = lastAudio != toc.tracks.rend() && lastAudio != toc.tracks.rbegin();
    const TocTrack& last = extra ? *lastAudio : toc.tracks.back();
    const int leadOut = extra ? last.start + last.sectors : toc.leadOut;

    // Slot 0 holds the lead-out and slots 1 to 99 the tracks by number. Unused slots stay zero but
    // are still hashed, so the text's length is fixed.
    quint32 offsets[100] = {};
    offsets[0] = quint32(leadOut + kLeadInSectors);
    for (const TocTrack& t : toc.tracks) {
        if (t.number > last.number)
            break;
        if (t.number >= 1 && t.number <= 99)
            offsets[t.number] = quint32(t.start + kLeadInSectors);
    }
    QByteArray text
        = QByteArray::number(toc.tracks.front().number, 16).toUpper().rightJustified(2, '0')
        + QByteArray::number(last.number, 16).toUpper().rightJustified(2, '0');
    for (const quint32 offset : offsets)
        text += QByteArray::number(offset, 16).toUpper().rightJustified(8, '0');
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

} // namespace

QString DiscIds::accurateRip() const
{
    return QStringLiteral("dBAR-%1-%2-%3-%4")
        .arg(audioTracks, 3, 10, QLatin1Char('0'))
        .arg(hex8(accurateRip1), hex8(accurateRip2), hex8(freedb));
}

QString DiscIds::accurateRipFile() const
{
    return accurateRip() + QStringLiteral(".bin");
}

QString DiscIds::accurateRipPath() const
{
    const QString id = hex8(accurateRip1);
    return QStringLiteral("%1/%2/%3/%4").arg(id.at(7), id.at(6), id.at(5), accurateRipFile());
}

DiscIds discIds(const Toc& toc)
{
    DiscIds ids;
    // musicBrainzId() takes the first and last track, so it needs at least one.
    if (toc.tracks.empty())
        return ids;
    std::vector<int> starts;
    for (const TocTrack& t : toc.tracks) {
        starts.push_back(t.start);
        if (!t.audio)
            continue;
        ++ids.audioTracks;
        ids.accurateRip1 += quint32(t.start);
        // Audio tracks at 0 and 100 with lead-out 300 give 1*1 + 100*2 + 300*3 = 1101; the
        // unsigned sums wrap at 32 bits.
        ids.accurateRip2 += quint32(std::max(t.start, 1)) * quint32(ids.audioTracks);
    }
    ids.accurateRip1 += quint32(toc.leadOut);
    ids.accurateRip2 += quint32(toc.leadOut) * quint32(ids.audioTracks + 1);
    ids.freedb = freedbId(starts, toc.leadOut);
    ids.musicBrainz = musicBrainzId(toc);
    return ids;
}

} // namespace conwav::disc
