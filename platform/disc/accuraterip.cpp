#include "platform/disc/accuraterip.h"

#include "platform/disc/toc.h"
#include "platform/error.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace conwav::disc {

namespace {

constexpr qsizetype kHeaderBytes = 13;
constexpr qsizetype kEntryBytes = 9;

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

[[noreturn]] void refuse(Reason why, const QStringList& details = {})
{
    throw PlatformError(Reason::AccurateRipRefused, {}, PlatformError(why, details));
}

} // namespace

std::vector<ArPressing> readAccurateRip(QByteArrayView bytes, const DiscIds& disc)
{
    if (bytes.isEmpty())
        refuse(Reason::AnswerEmpty);
    if (bytes.size() > kMaxAccurateRipBytes)
        refuse(Reason::AnswerOverBytes,
            { QString::number(bytes.size()), QString::number(kMaxAccurateRipBytes) });
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<ArPressing> pressings;
    for (qsizetype at = 0; at < bytes.size();) {
        const int number = int(pressings.size()) + 1;
        if (bytes.size() - at < kHeaderBytes)
            refuse(Reason::PressingCut, { QString::number(number) });
        const int count = data[at];
        if (count < 1 || count > kMaxTracks)
            refuse(Reason::PressingTrackCount, { QString::number(number), QString::number(count) });
        if (bytes.size() - at - kHeaderBytes < count * kEntryBytes)
            refuse(Reason::PressingCut, { QString::number(number) });
        if (count != disc.audioTracks || le32(data + at + 1) != disc.accurateRip1
            || le32(data + at + 5) != disc.accurateRip2 || le32(data + at + 9) != disc.freedb)
            refuse(Reason::PressingOfOtherDisc, { QString::number(number) });
        at += kHeaderBytes;
        ArPressing pressing;
        pressing.entries.reserve(size_t(count));
        for (int i = 0; i < count; ++i, at += kEntryBytes)
            pressing.entries.push_back({ data[at], le32(data + at + 1), le32(data + at + 5) });
        pressings.push_back(std::move(pressing));
    }
    return pressings;
}

bool Verification::allAccurate() const
{
    return !tracks.empty() && std::all_of(tracks.begin(), tracks.end(), [](const TrackVerdict& t) {
        return t.verdict == TrackVerdict::Accurate;
    });
}

Verification verifyTracks(
    const std::vector<ArPressing>& pressings, const std::vector<ReadTrack>& tracks, int readOffset)
{
    Verification result;
    bool anyMatch = false;
    for (const ReadTrack& track : tracks) {
        TrackVerdict verdict;
        verdict.number = track.number;
        bool known = false;
        for (const ArPressing& p : pressings) {
            if (track.entry < 0 || size_t(track.entry) >= p.entries.size())
                continue;
            const ArEntry& e = p.entries[size_t(track.entry)];
            if (e.confidence == 0)
                continue;
            known = true;
            // A checksum of v1 and v2 alike (silence) counts as v2, the newer one.
            const int version = e.checksum == track.sums.v2 ? 2
                : e.checksum == track.sums.v1               ? 1
                                                            : 0;
            if (version != 0 && e.confidence > verdict.confidence) {
                verdict.verdict = TrackVerdict::Accurate;
                verdict.version = version;
                verdict.confidence = e.confidence;
            }
        }
        if (verdict.verdict != TrackVerdict::Accurate)
            verdict.verdict = known ? TrackVerdict::NotMatching : TrackVerdict::NotInDatabase;
        anyMatch = anyMatch || verdict.verdict == TrackVerdict::Accurate;
        result.tracks.push_back(verdict);
    }
    if (anyMatch)
        return result;

    // shift -> (tracks matched, highest confidence)
    std::map<int, OffsetCandidate> found;
    for (const ReadTrack& track : tracks) {
        // The entries' sums for this track, with their highest confidence.
        std::unordered_map<quint32, int> wanted;
        for (const ArPressing& p : pressings) {
            if (track.entry < 0 || size_t(track.entry) >= p.entries.size())
                continue;
            const ArEntry& e = p.entries[size_t(track.entry)];
            if (e.confidence > 0 && e.offsetSum != 0)
                wanted[e.offsetSum] = std::max(wanted[e.offsetSum], e.confidence);
        }
        if (wanted.empty())
            continue;
        const std::vector<quint32> sums = track.sums.offsetSums();
        for (size_t i = 0; i < sums.size(); ++i) {
            const int shift = int(i) - kOffsetSearchFrames;
            const auto hit = wanted.find(sums[i]);
            if (shift == 0 || hit == wanted.end())
                continue;
            OffsetCandidate& c = found[shift];
            c.offset = readOffset + shift;
            ++c.tracks;
            c.confidence = std::max(c.confidence, hit->second);
        }
    }
    for (const auto& [shift, candidate] : found)
        result.offsets.push_back(candidate);
    std::sort(result.offsets.begin(), result.offsets.end(),
        [readOffset](const OffsetCandidate& a, const OffsetCandidate& b) {
            if (a.tracks != b.tracks)
                return a.tracks > b.tracks;
            if (a.confidence != b.confidence)
                return a.confidence > b.confidence;
            return std::abs(a.offset - readOffset) < std::abs(b.offset - readOffset);
        });
    if (result.offsets.size() > size_t(kMaxOffsetCandidates))
        result.offsets.resize(size_t(kMaxOffsetCandidates));
    return result;
}

TrackSummer trackSummer(const Toc& toc, const TocTrack& track)
{
    const auto lastAudio = std::find_if(
        toc.tracks.rbegin(), toc.tracks.rend(), [](const TocTrack& t) { return t.audio; });
    const bool first = !toc.tracks.empty() && toc.tracks.front().number == track.number;
    const bool last = lastAudio != toc.tracks.rend() && lastAudio->number == track.number;
    return TrackSummer(track.sectors, first, last);
}

int entryOf(const Toc& toc, int number)
{
    for (size_t i = 0; i < toc.tracks.size(); ++i)
        if (toc.tracks[i].number == number)
            return int(i);
    return -1;
}

} // namespace conwav::disc
