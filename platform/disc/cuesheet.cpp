// The cue sheet reader. A sheet lays its FILEs end to end on the disc; INDEX times count
// sectors from the start of the FILE they follow, in the bytes per sector of the track that owns
// the data there; PREGAP and POSTGAP insert silence; a session change (REM SESSION) leaves the
// lead-out and lead-in between the sessions, sectors that no file holds and no track plays.
// The disc is built as a list of pieces (file data, silence, absent sectors) in disc order, and
// each audio track's runs are cut from them.
//
// What rippers write beside the format: a FILE line naming the file the sheet is already in
// starts that file again when the next INDEX is not past the sheet's place in it (four tracks,
// each FILE "track.flac" from 00:00:00), and goes on in it otherwise (times that keep counting
// from the file's start). A track of a mode we do not know (MODEx/2xxx, written for a data
// track that was not read) ends the audio at its first INDEX: it and what follows are data we
// leave out, their files not needed; an audio or known data track after it would need its
// sectors' size, so the sheet is then refused with that unknown mode.

#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <algorithm>

namespace conwav::disc {

namespace {

// One per track and one for a hidden first track's own file, with room for sheets that name
// the same FILE again for every track.
constexpr int kMaxFileLines = 2 * kMaxTracks + 1;

struct Mode {
    const char* name;
    int bytesPerSector;
    bool audio;
};

// clang-format off
constexpr Mode kModes[] = {
    { "AUDIO", 2352, true },
    { "MODE1/2048", 2048, false }, { "MODE1/2352", 2352, false },
    { "MODE2/2048", 2048, false }, { "MODE2/2324", 2324, false },
    { "MODE2/2336", 2336, false }, { "MODE2/2352", 2352, false },
    { "CDI/2336", 2336, false },   { "CDI/2352", 2352, false },
};
// clang-format on

struct Piece {
    int lba = 0;
    int sectors = 0;
    enum Kind { Data, Silence, Absent } kind = Data;
    int file = -1;
    qint64 offset = 0; // of the piece's first byte in the file's audio
    qint64 available = 0; // the file's bytes in the piece; a last partial sector reads as silence
    int bytesPerSector = kBytesPerSector;
};

struct Track {
    int number = 0;
    bool audio = true;
    int bytesPerSector = kBytesPerSector;
    int line = 0;
    int pregapSilence = -1; // PREGAP, -1 when none
    int postgapSilence = -1;
    int lastIndex = -1; // the highest INDEX number so far
    int pregapStart = -1; // LBA
    int start = -1; // LBA of INDEX 01
    bool sessionGap = false; // a new session starts with this track
    QString isrc;
    QString title;
};

class CueReader {
public:
    CueReader(const QByteArray& sheet, const DataFileLookup& lookup)
        : m_lookup(lookup)
        , m_sheet(sheetBytes(sheet))
    {
    }

    Toc read()
    {
        m_tracks.reserve(kMaxTracks);
        forEachLine(m_sheet.body, [this](QByteArrayView text) {
            ++m_line;
            line(text);
        });
        if (!inDataTail())
            needFile();
        if (m_fileLines == 0)
            throw PlatformError(Reason::SheetNamesNoFile);
        if (m_tracks.empty() && inDataTail())
            refuseUnknownMode();
        if (m_tracks.empty())
            throw PlatformError(Reason::SheetGivesNoTrack);
        finishTrack();
        placeRestOfFile();
        placePostgap();
        m_toc.leadOut = m_lba;
        tracks();
        checkToc(m_toc);
        return std::move(m_toc);
    }

private:
    [[noreturn]] void refuse(Reason reason, const QStringList& details = {}) const
    {
        refuseLine(m_line, reason, details);
    }

    QString text(QByteArrayView bytes) const { return decodeText(bytes, m_sheet.utf8); }

    // After a track of a mode we do not know, nothing more is audio.
    bool inDataTail() const { return m_unknown.line > 0; }

    [[noreturn]] void refuseUnknownMode() const
    {
        refuseLine(m_unknown.line, Reason::UnknownTrackMode,
            { QString::number(m_unknown.number), m_unknown.mode });
    }

    // A file that could not be looked up is refused once something needs it.
    void needFile() const
    {
        if (m_missing)
            throw *m_missing;
    }

    // The value of TITLE "x", PERFORMER x y z: the quoted word, else the rest of the line.
    QString value(QByteArrayView line, const Words& w) const
    {
        if (w.size() < 2)
            return {};
        return text(w[1].quoted ? w[1].text : restOfLine(line, w[1].text)).trimmed();
    }

    void line(QByteArrayView line)
    {
        const Words w = sheetWords(line, Words::kMost);
        if (w.empty() || w[0].quoted)
            return;
        const QByteArrayView key = w[0].text;
        if (sameKeyword(key, "FILE"))
            file(line, w);
        else if (sameKeyword(key, "TRACK"))
            track(w);
        else if (sameKeyword(key, "INDEX"))
            index(w);
        else if ((sameKeyword(key, "PREGAP") || sameKeyword(key, "POSTGAP")) && !inDataTail())
            gap(w, sameKeyword(key, "PREGAP"));
        else if (sameKeyword(key, "REM"))
            remark(w);
        else if (m_tracks.empty() && sameKeyword(key, "TITLE"))
            m_toc.title = value(line, w);
        else if (m_tracks.empty() && sameKeyword(key, "PERFORMER"))
            m_toc.performer = value(line, w);
        else if (m_tracks.empty() && sameKeyword(key, "CATALOG"))
            m_toc.catalog = value(line, w);
        else if (!m_tracks.empty() && !inDataTail() && sameKeyword(key, "ISRC"))
            m_tracks.back().isrc = value(line, w);
        else if (!m_tracks.empty() && !inDataTail() && sameKeyword(key, "TITLE"))
            m_tracks.back().title = value(line, w);
        // FLAGS, SONGWRITER, CDTEXTFILE, a track's PERFORMER, and whatever else a program
        // writes say nothing about where the audio is.
    }

    void file(QByteArrayView line, const Words& w)
    {
        if (w.size() < 3)
            refuse(Reason::FileWithoutNameOrType);
        if (++m_fileLines > kMaxFileLines)
            refuse(Reason::TooManyFileLines, { QString::number(kMaxFileLines) });
        DataFile file;
        const QByteArrayView type = w.back().text;
        // FILE "name" TYPE, or FILE name with blanks TYPE.
        file.name = (w[1].quoted
                ? w[1].text
                : restOfLine(line, w[1].text).first(type.data() - w[1].text.data()).trimmed())
                        .toByteArray();
        if (w[1].quoted && w.size() != 3)
            refuse(Reason::FileTextAfterType);
        if (file.name.isEmpty())
            refuse(Reason::FileWithoutName);
        if (sameKeyword(type, "BINARY"))
            file.encoding = DataEncoding::Little;
        else if (sameKeyword(type, "MOTOROLA"))
            file.encoding = DataEncoding::Big;
        else if (sameKeyword(type, "WAVE"))
            file.encoding = DataEncoding::Wave;
        else if (sameKeyword(type, "FLAC"))
            file.encoding = DataEncoding::Flac;
        else
            refuse(Reason::UnknownFileType, { text(type) });

        if (inDataTail()) {
            // The data files of the tracks we leave out are not needed.
            placeRestOfFile();
            return;
        }
        needFile();
        auto same = [&file](const DataFile& f) {
            return f.name == file.name && f.encoding == file.encoding;
        };
        // The same FILE named again: whether it starts again is the next INDEX's to say.
        if (m_file >= 0 && same(m_toc.files[size_t(m_file)])) {
            m_fileRepeated = true;
            return;
        }
        placeRestOfFile();
        const auto known = std::find_if(m_toc.files.begin(), m_toc.files.end(), same);
        if (known != m_toc.files.end()) {
            m_file = int(known - m_toc.files.begin());
        } else if (!lookUp(file)) {
            return;
        }
        startFile();
    }

    // Asks for the file's size and adds it to the files; a file that is not there is kept as a
    // reason, refused when a track needs it.
    bool lookUp(DataFile& file)
    {
        try {
            file.bytes = m_lookup(file);
        } catch (const PlatformError& e) {
            m_missing = e;
            return false;
        }
        if (file.bytes < 0)
            refuse(Reason::FileUnreadable, { text(file.name) });
        m_file = int(m_toc.files.size());
        m_toc.files.push_back(file);
        return true;
    }

    void startFile()
    {
        m_fileRepeated = false;
        m_cursorBytes = 0;
        m_cursorTime = 0;
        m_lastTime = 0;
    }

    void track(const Words& w)
    {
        const Mode* mode = w.size() < 3 ? nullptr : findMode(w[2].text);
        if (w.size() < 3 || mode)
            needFile();
        if (inDataTail()) {
            if (mode)
                refuseUnknownMode();
            return;
        }
        if (m_file < 0 && !m_missing)
            refuse(Reason::TrackBeforeFile);
        if (w.size() < 3)
            refuse(Reason::TrackWithoutNumberOrMode);
        if (m_tracks.size() >= size_t(kMaxTracks))
            refuse(Reason::TooManyTracks, { QString::number(kMaxTracks) });
        const int number = parseNumber(w[1].text, kMaxTracks);
        if (number < 1)
            refuse(Reason::TrackNumberNotTwoDigits, { text(w[1].text) });
        if (!m_tracks.empty() && number != m_tracks.back().number + 1)
            refuse(Reason::TrackFollows,
                { QString::number(number), QString::number(m_tracks.back().number) });
        finishTrack();
        if (!mode) {
            m_unknown = { m_line, number, text(w[2].text) };
            return;
        }
        Track t;
        t.number = number;
        t.audio = mode->audio;
        t.bytesPerSector = mode->bytesPerSector;
        t.line = m_line;
        t.sessionGap = m_sessionChanged;
        m_sessionChanged = false;
        m_tracks.push_back(t);
    }

    static const Mode* findMode(QByteArrayView name)
    {
        for (const Mode& m : kModes) {
            if (sameKeyword(name, m.name))
                return &m;
        }
        return nullptr;
    }

    // The track before the next one (or the end) must have been given its start.
    void finishTrack() const
    {
        if (!m_tracks.empty() && m_tracks.back().start < 0)
            refuseLine(m_tracks.back().line, Reason::TrackWithoutIndex01,
                { QString::number(m_tracks.back().number) });
    }

    void index(const Words& w)
    {
        if (m_tracks.empty() && !inDataTail())
            refuse(Reason::IndexBeforeTrack);
        if (w.size() < 3)
            refuse(Reason::IndexWithoutNumberOrTime);
        const int number = parseNumber(w[1].text, 99);
        if (number < 0)
            refuse(Reason::IndexNumberOutOfRange, { text(w[1].text) });
        if (inDataTail()) {
            endAudio(parseMsf(w[2].text, m_line));
            return;
        }
        needFile();
        Track& t = m_tracks.back();
        if (m_fileRepeated) {
            m_fileRepeated = false;
            const int time = parseMsf(w[2].text, m_line);
            if (time <= m_cursorTime)
                startAgain();
        }
        if (number <= t.lastIndex)
            refuse(
                Reason::IndexAfterIndex, { QString::number(number), QString::number(t.lastIndex) });
        if (number >= 2 && t.start < 0)
            refuse(Reason::IndexBeforeIndex01, { QString::number(number) });
        const int time = parseMsf(w[2].text, m_line);
        if (time < m_lastTime)
            refuse(Reason::IndexOfTrackBeforePrevious,
                { QString::number(number), QString::number(t.number) });
        m_lastTime = time;
        const bool first = t.lastIndex < 0;
        t.lastIndex = number;
        if (number >= 2)
            return;

        // The data up to here belongs to the track that owns it: the one before, until this
        // track's first index; the first track owns what comes before it.
        placeData(time, first && m_tracks.size() > 1 ? m_dataBytesPerSector : t.bytesPerSector);
        if (first) {
            placePostgap();
            if (t.sessionGap)
                place({ m_lba, kSessionGapSectors, Piece::Absent });
            t.pregapStart = m_lba;
            if (t.pregapSilence > 0)
                place({ m_lba, t.pregapSilence, Piece::Silence });
        }
        m_dataBytesPerSector = t.bytesPerSector;
        if (number == 1)
            t.start = m_lba;
    }

    // The FILE named again holds the next track from its start.
    void startAgain()
    {
        const int file = m_file;
        placeRestOfFile();
        m_file = file;
        startFile();
    }

    // The first INDEX after a track of unknown mode: the audio before it stops there, or at the
    // end of its file when the time is past it (the data is not in the file); the rest of the
    // file is the data track's.
    void endAudio(int time)
    {
        if (m_file < 0 || m_tracks.empty())
            return;
        const qint64 left = m_toc.files[size_t(m_file)].bytes - m_cursorBytes;
        if (time >= m_cursorTime && qint64(time - m_cursorTime) * m_dataBytesPerSector <= left)
            placeData(time, m_dataBytesPerSector);
        else if (time >= m_cursorTime)
            placeRestOfFile();
        else
            refuse(Reason::IndexBeforePrevious, { QString::number(m_unknown.number) });
        m_file = -1;
        placePostgap();
    }

    void gap(const Words& w, bool pregap)
    {
        const char* name = pregap ? "PREGAP" : "POSTGAP";
        if (m_tracks.empty())
            refuse(Reason::GapBeforeTrack, { QLatin1String(name) });
        if (w.size() < 2)
            refuse(Reason::GapWithoutLength, { QLatin1String(name) });
        Track& t = m_tracks.back();
        int& silence = pregap ? t.pregapSilence : t.postgapSilence;
        if (silence >= 0)
            refuse(Reason::TwoGaps, { QLatin1String(name), QString::number(t.number) });
        if (pregap && t.lastIndex >= 0)
            refuse(Reason::PregapAfterIndex, { QString::number(t.number) });
        silence = parseMsf(w[1].text, m_line);
    }

    void remark(const Words& w)
    {
        // REM SESSION 02: the tracks that follow are in the disc's second session.
        if (w.size() < 3 || !sameKeyword(w[1].text, "SESSION"))
            return;
        const int session = parseNumber(w[2].text, 99);
        if (session < 1)
            refuse(Reason::SessionUnreadable, { text(w[2].text) });
        if (session > m_session && !m_tracks.empty())
            m_sessionChanged = true;
        m_session = std::max(m_session, session);
    }

    void place(const Piece& piece)
    {
        if (piece.sectors <= 0)
            return;
        if (piece.sectors > kMaxDiscSectors - m_lba)
            refuse(Reason::DiscTooLong);
        m_pieces.push_back(piece);
        m_lba += piece.sectors;
    }

    // The current file's data from the cursor up to `time` (sectors from the file's start).
    void placeData(int time, int bytesPerSector)
    {
        const qint64 bytes = qint64(time - m_cursorTime) * bytesPerSector;
        const qint64 fileBytes = m_toc.files[size_t(m_file)].bytes;
        if (bytes > fileBytes - m_cursorBytes)
            refuse(Reason::IndexPastFileEnd, { text(m_toc.files[size_t(m_file)].name) });
        place({ m_lba, time - m_cursorTime, Piece::Data, m_file, m_cursorBytes, bytes,
            bytesPerSector });
        m_cursorBytes += bytes;
        m_cursorTime = time;
    }

    void placeRestOfFile()
    {
        if (m_file < 0)
            return;
        const int bytesPerSector = m_dataBytesPerSector > 0 ? m_dataBytesPerSector
            : m_tracks.empty()                              ? kBytesPerSector
                                                            : m_tracks.back().bytesPerSector;
        const qint64 bytes = m_toc.files[size_t(m_file)].bytes - m_cursorBytes;
        const qint64 sectors = (bytes + bytesPerSector - 1) / bytesPerSector;
        if (sectors > kMaxDiscSectors - m_lba)
            refuse(Reason::FileLongerThanDisc, { text(m_toc.files[size_t(m_file)].name) });
        place({ m_lba, int(sectors), Piece::Data, m_file, m_cursorBytes, bytes, bytesPerSector });
        m_cursorBytes += bytes;
        m_file = -1;
    }

    // The POSTGAP of the last track that was given a start, once its data is all placed.
    void placePostgap()
    {
        for (auto t = m_tracks.rbegin(); t != m_tracks.rend(); ++t) {
            if (t->pregapStart >= 0 && t->postgapSilence > 0 && !m_postgapPlaced[t->number]) {
                m_postgapPlaced[t->number] = true;
                place({ m_lba, t->postgapSilence, Piece::Silence });
                return;
            }
        }
    }

    void tracks()
    {
        m_toc.tracks.reserve(m_tracks.size());
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            const Track& t = m_tracks[i];
            int end = m_toc.leadOut;
            if (i + 1 < m_tracks.size()) {
                // A data track's pregap holds its own data: no audio track plays it.
                const Track& next = m_tracks[i + 1];
                end = next.audio ? next.start : next.pregapStart;
            }
            for (const Piece& p : m_pieces) {
                if (p.kind == Piece::Absent && p.lba >= t.start && p.lba < end)
                    end = p.lba;
            }
            if (end <= t.start)
                refuseLine(t.line, Reason::TrackWithoutLength, { QString::number(t.number) });
            TocTrack out;
            out.number = t.number;
            out.audio = t.audio;
            out.start = t.start;
            out.sectors = end - t.start;
            out.pregap = t.start - t.pregapStart;
            out.isrc = t.isrc;
            out.title = t.title;
            if (t.audio)
                out.runs = runs(t, t.start, end);
            if (t.audio && i == 0 && t.start > 0) // what comes before track 1
                m_toc.hidden = runs(t, 0, t.start);
            m_toc.tracks.push_back(std::move(out));
        }
    }

    // Track t's audio from LBA `start` to `end`.
    std::vector<Run> runs(const Track& t, int start, int end) const
    {
        std::vector<Run> runs;
        auto add = [&runs](Run r) {
            if (r.bytes > 0)
                appendRun(runs, r);
        };
        for (const Piece& p : m_pieces) {
            const int from = std::max(p.lba, start);
            const int to = std::min(p.lba + p.sectors, end);
            if (from >= to)
                continue;
            const qint64 bytes = qint64(to - from) * kBytesPerSector;
            if (p.kind == Piece::Silence) {
                add({ -1, 0, bytes });
                continue;
            }
            if (p.kind == Piece::Absent || p.bytesPerSector != kBytesPerSector)
                refuseLine(t.line, Reason::AudioTrackOverData, { QString::number(t.number) });
            const qint64 skip = qint64(from - p.lba) * kBytesPerSector;
            const qint64 inFile = std::clamp<qint64>(p.available - skip, 0, bytes);
            add({ p.file, p.offset + skip, inFile });
            add({ -1, 0, bytes - inFile });
        }
        return runs;
    }

    const DataFileLookup& m_lookup;
    const SheetBytes m_sheet;
    int m_line = 0;
    Toc m_toc;
    std::vector<Track> m_tracks;
    std::vector<Piece> m_pieces;
    bool m_postgapPlaced[kMaxTracks + 1] = {};
    int m_fileLines = 0;
    int m_file = -1; // the FILE the sheet is in, index in m_toc.files
    qint64 m_cursorBytes = 0; // of that file's audio, already on the disc
    int m_cursorTime = 0; // the same, in sectors as the sheet counts them
    int m_lastTime = 0; // the latest INDEX time in that file
    int m_dataBytesPerSector = 0; // of the data at the cursor; 0 before the first INDEX
    int m_lba = 0; // where the cursor is on the disc
    int m_session = 1;
    bool m_sessionChanged = false;
    bool m_fileRepeated = false; // the FILE the sheet is in was named again
    std::optional<PlatformError> m_missing; // why the FILE the sheet is in could not be looked up
    struct {
        int line = 0;
        int number = 0;
        QString mode;
    } m_unknown; // the first track of a mode we do not know
};

} // namespace

Toc readCueSheet(const QByteArray& sheet, const DataFileLookup& lookup)
{
    return CueReader(sheet, lookup).read();
}

} // namespace conwav::disc
