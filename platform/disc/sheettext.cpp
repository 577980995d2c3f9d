/*
 * Reads a disc sheet's text from bytes up to words, numbers and times, and checks the table of
 * contents made from one. sheetBytes() settles the encoding of the whole sheet, sheetWords() and
 * restOfLine() cut up a line, and the parsing and decoding functions turn the pieces into values
 * and strings. checkToc() looks at the finished result as a whole. No state is kept between calls.
 * Refusals are thrown as PlatformError, while parseNumber() and the parseMsf() without a line
 * number leave it to the caller to report a bad value.
 */
#include "platform/disc/sheettext.h"

#include "platform/disc/log.h"
#include "platform/error.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace conwav::disc {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

QString shownName(const DataFile& file)
{
    return decodeSheetText(file.name);
}

// Track i's number, and its place on the disc among the others.
void checkPlace(const Toc& toc, size_t i)
{
    const TocTrack& t = toc.tracks[i];
    if (t.number < 1 || t.number > kMaxTracks)
        throw PlatformError(Reason::TrackNumberOutOfRange, { QString::number(t.number) });
    // Only the step from one track to the next is fixed: a disc may begin at track 5, but 6 must
    // come after it.
    if (i > 0 && t.number != toc.tracks[i - 1].number + 1)
        throw PlatformError(Reason::TrackFollows,
            { QString::number(t.number), QString::number(toc.tracks[i - 1].number) });
    if (t.sectors <= 0)
        throw PlatformError(Reason::TrackWithoutLength, { QString::number(t.number) });
    // The pregap lies before the start, so it cannot be longer than the start's distance from
    // zero.
    if (t.start < 0 || t.pregap < 0 || t.pregap > t.start)
        throw PlatformError(Reason::TrackBeforeDiscStart, { QString::number(t.number) });
    // Added in 64 bits, so that a huge start and length cannot overflow. The end is the first
    // sector after the track: one of 100 sectors from 0 may be followed by a track at 100, and a
    // gap between them is allowed.
    const qint64 end = qint64(t.start) + t.sectors;
    if (i + 1 < toc.tracks.size() && end > toc.tracks[i + 1].start)
        throw PlatformError(Reason::TrackOverlaps,
            { QString::number(t.number), QString::number(toc.tracks[i + 1].number) });
    if (end > toc.leadOut)
        throw PlatformError(Reason::TrackPastDiscEnd, { QString::number(t.number) });
}

// An audio track's runs: each inside its file, together exactly the track's bytes.
void checkRuns(const Toc& toc, const TocTrack& t, const std::vector<qint64>& fileBytes)
{
    qint64 bytes = 0;
    for (const Run& r : t.runs) {
        // A file of -1 is accepted: such a run lies in no file, yet its bytes still count towards
        // the track's. The index is checked against both lists, as the sizes are passed separately
        // and may be fewer.
        if (r.bytes <= 0 || r.offset < 0 || r.file < -1 || r.file >= int(toc.files.size())
            || r.file >= int(fileBytes.size()))
            throw PlatformError(Reason::TrackMisplacedInFiles, { QString::number(t.number) });
        // The length is taken from the file's size rather than added to the offset, which could
        // overflow. In a file of 1000 bytes a run of 200 may start at 800 at the latest.
        if (r.file >= 0 && r.offset > fileBytes[size_t(r.file)] - r.bytes)
            throw PlatformError(Reason::TrackPastFileEnd,
                { QString::number(t.number), shownName(toc.files[size_t(r.file)]) });
        bytes += r.bytes;
    }
    if (bytes != qint64(t.sectors) * kBytesPerSector)
        throw PlatformError(Reason::TrackMisplacedInFiles, { QString::number(t.number) });
}

} // namespace

SheetBytes sheetBytes(const QByteArray& sheet)
{
    if (sheet.size() > kMaxSheetBytes)
        throw PlatformError(Reason::SheetOverBytes, { QString::number(kMaxSheetBytes) });
    SheetBytes bytes;
    // A UTF-16 sheet is turned into UTF-8 here, so the code that cuts it into words only has to
    // deal with single-byte blanks, quotes and digits.
    if (std::optional<QByteArray> utf8 = utf8FromUtf16Sheet(sheet)) {
        bytes.converted = std::move(*utf8);
        bytes.body = bytes.converted;
        return bytes;
    }
    bytes.body = sheet;
    // Left in place, the byte order mark would become part of the sheet's first word, and that
    // keyword would not be recognised.
    if (bytes.body.startsWith("\xEF\xBB\xBF"))
        bytes.body = bytes.body.sliced(3);
    // Judged once over the whole body, for use with decodeText(). decodeSheetText() judges only
    // the bytes it is given, and a short piece can pass as UTF-8 in a sheet that is not.
    bytes.utf8 = isUtf8(bytes.body);
    return bytes;
}

std::optional<QByteArray> utf8FromUtf16Sheet(QByteArrayView sheet)
{
    QStringConverter::Encoding encoding;
    if (sheet.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (sheet.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    else
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder(sheet.sliced(2));
    QByteArray utf8 = text.toUtf8();
    // The size is checked again because the text can grow: a character of two bytes in UTF-16 may
    // take three in UTF-8.
    if (utf8.size() > kMaxSheetBytes)
        throw PlatformError(Reason::SheetOverBytesFromUtf16, { QString::number(kMaxSheetBytes) });
    return utf8;
}

QString decodeText(QByteArrayView bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

QString decodeSheetText(QByteArrayView bytes)
{
    return decodeText(bytes, isUtf8(bytes));
}

CdTextEncoding cdTextEncoding(QByteArrayView keyword)
{
    // clang-format off
    static constexpr struct { const char* word; CdTextEncoding encoding; } kKnown[] = {
        { "ENCODING_ISO_8859_1", CdTextEncoding::Latin1 }, { "ENCODING_ASCII", CdTextEncoding::Ascii },
        { "ENCODING_MS_JIS", CdTextEncoding::MsJis }, { "ENCODING_KOREAN", CdTextEncoding::Korean },
        { "ENCODING_MANDARIN", CdTextEncoding::Mandarin },
    };
    // clang-format on
    for (const auto& known : kKnown) {
        // Compared exactly, upper case included, unlike the keywords given to sameKeyword().
        if (keyword == known.word)
            return known.encoding;
    }
    return CdTextEncoding::Other;
}

QString decodeCdText(QByteArrayView bytes, CdTextEncoding encoding)
{
    switch (encoding) {
    case CdTextEncoding::Latin1:
    // ASCII is a subset of Latin-1, so one decoder serves both.
    case CdTextEncoding::Ascii:
        return QString::fromLatin1(bytes);
    case CdTextEncoding::MsJis:
    case CdTextEncoding::Korean:
    case CdTextEncoding::Mandarin:
    case CdTextEncoding::Other:
        qCInfo(lcDisc) << "CD-Text in an encoding not read here, read as UTF-8 or Windows-1252";
        break;
    // No encoding was named, so there is nothing to log; the text is decoded in the same way as
    // for the encodings above.
    case CdTextEncoding::Unstated:
        break;
    }
    return decodeSheetText(bytes);
}

// Splits at blanks, with a quoted stretch kept as one word without its quotes. The last word
// allowed takes the rest of the line as it stands: with a limit of 2, TITLE My "Song" gives TITLE
// and My "Song", quotes included. The words are made as views into the line, not as copies of its
// text.
Words sheetWords(QByteArrayView line, int limit)
{
    limit = std::clamp(limit, 1, Words::kMost);
    Words words;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        while (p < end && blank(*p))
            ++p;
        // Blanks at the end of the line must not add an empty word.
        if (p == end)
            break;
        if (int(words.size()) == limit - 1) {
            const char* last = end;
            while (last > p && blank(last[-1]))
                --last;
            words.push_back({ QByteArrayView(p, last - p), false });
            break;
        }
        // A quote opens a quoted word only at a word's start; inside a plain word it is an
        // ordinary character, so a"b stays whole.
        if (*p == '"') {
            const char* from = ++p;
            // Without a closing quote the word runs to the end of the line. A lone quote at the
            // end gives an empty word marked as quoted.
            const void* close = std::memchr(p, '"', size_t(end - p));
            p = close ? static_cast<const char*>(close) : end;
            words.push_back({ QByteArrayView(from, p - from), true });
            // Steps over the closing quote. The next word may follow without a blank: "a"b gives a
            // and b.
            if (p < end)
                ++p;
        } else {
            const char* from = p;
            while (p < end && !blank(*p))
                ++p;
            words.push_back({ QByteArrayView(from, p - from), false });
        }
    }
    return words;
}

// The result begins with `from` itself, which must point into `line`, since the two are compared
// as pointers.
QByteArrayView restOfLine(QByteArrayView line, QByteArrayView from)
{
    const char* start = from.data();
    const char* end = line.data() + line.size();
    while (start < end && blank(*start))
        ++start;
    while (end > start && blank(end[-1]))
        --end;
    return QByteArrayView(start, end - start);
}

bool sameKeyword(QByteArrayView word, const char* keyword)
{
    return word.compare(QByteArrayView(keyword), Qt::CaseInsensitive) == 0;
}

int parseNumber(QByteArrayView text, int max)
{
    // Nine digits at most, 999999999, fit in an int, so the sum below cannot overflow. Leading
    // zeros count towards the nine.
    if (text.isEmpty() || text.size() > 9)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= max ? value : -1;
}

// Gives a count of sectors: at 75 to the second, 02:30:10 is 150 * 75 + 10 = 11260. A third colon
// ends up in the frames' text, where parseNumber() refuses it.
std::optional<int> parseMsf(QByteArrayView text)
{
    const qsizetype first = text.indexOf(':');
    const qsizetype second = first < 0 ? -1 : text.indexOf(':', first + 1);
    if (second < 0)
        return std::nullopt;
    const int minutes = parseNumber(text.first(first), 99);
    const int seconds = parseNumber(text.sliced(first + 1, second - first - 1), 59);
    const int frames = parseNumber(text.sliced(second + 1), kSectorsPerSecond - 1);
    if (minutes < 0 || seconds < 0 || frames < 0)
        return std::nullopt;
    return (minutes * 60 + seconds) * kSectorsPerSecond + frames;
}

// The same reading, but a failure is thrown with its line. The text is taken apart a second time
// only to find which reason to give.
int parseMsf(QByteArrayView text, int line)
{
    if (const std::optional<int> sectors = parseMsf(text))
        return *sectors;
    const QString shown = decodeSheetText(text);
    const qsizetype first = text.indexOf(':');
    const qsizetype second = first < 0 ? -1 : text.indexOf(':', first + 1);
    // The wide limit separates a number out of range from something that is no number: 01:75:00 is
    // refused for its seconds, 01:xx:00 as unreadable.
    if (second >= 0 && parseNumber(text.first(first), 1 << 20) >= 0
        && parseNumber(text.sliced(first + 1, second - first - 1), 1 << 20) >= 0
        && parseNumber(text.sliced(second + 1), 1 << 20) >= 0) {
        if (parseNumber(text.first(first), 99) < 0)
            refuseLine(line, Reason::TimeMinutes, { shown });
        if (parseNumber(text.sliced(first + 1, second - first - 1), 59) < 0)
            refuseLine(line, Reason::TimeSeconds, { shown });
        // All three parts are numbers and the first two are in range, so the frames are what made
        // the first reading fail.
        refuseLine(line, Reason::TimeFrames, { shown });
    }
    refuseLine(line, Reason::TimeUnreadable, { shown });
}

// The reason is nested in an error that carries the line number. It throws on every call, so
// parseMsf() needs no return after it.
void refuseLine(int line, Reason reason, const QStringList& details)
{
    throw PlatformError(Reason::AtLine, { QString::number(line) }, PlatformError(reason, details));
}

// Takes the file sizes recorded in the table itself; the other overload lets the caller supply
// them, in the order of toc.files.
void checkToc(const Toc& toc)
{
    std::vector<qint64> fileBytes;
    fileBytes.reserve(toc.files.size());
    for (const DataFile& f : toc.files)
        fileBytes.push_back(f.bytes);
    checkToc(toc, fileBytes);
}

void checkToc(const Toc& toc, const std::vector<qint64>& fileBytes)
{
    if (toc.tracks.empty())
        throw PlatformError(Reason::NoTrack);
    if (toc.tracks.size() > size_t(kMaxTracks))
        throw PlatformError(Reason::TooManyTracks, { QString::number(kMaxTracks) });
    if (toc.leadOut > kMaxDiscSectors)
        throw PlatformError(Reason::DiscTooLong);
    // In disc order, so the error is about the first track that fails. A track's place is checked
    // whatever its kind, its runs only when it is audio.
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        checkPlace(toc, i);
        if (toc.tracks[i].audio)
            checkRuns(toc, toc.tracks[i], fileBytes);
    }
}

} // namespace conwav::disc
