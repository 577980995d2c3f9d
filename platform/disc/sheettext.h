#pragma once

// What the text readers of disc images (cue sheets, cdrdao toc files) share: the sheet's
// encoding, its lines and words, times as minutes:seconds:frames, and the last check of a
// finished table of contents. Pure functions; every failure throws PlatformError with a French
// reason.

#include "platform/disc/toc.h"
#include "platform/floor/reasons.h"
#include "platform/floor/text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace conwav::disc {

// The largest position a disc can hold: 99:59:74 counted from LBA 0.
constexpr int kMaxDiscSectors = 100 * 60 * kSectorsPerSecond;

// A sheet's bytes as the readers split them, and how its texts are to be decoded. A sheet that
// starts with a UTF-16 byte order mark (either byte order, as some Windows programs save) is
// re-encoded as UTF-8 into `converted`, which `body` views: keep the SheetBytes while `body` is
// read. Any other sheet is `body` without its UTF-8 byte order mark, its texts UTF-8 when the
// whole sheet is valid UTF-8, else Windows-1252 (what Windows programs write).
struct SheetBytes {
    QByteArray converted;
    QByteArrayView body;
    bool utf8 = true;
};
// Throws when the sheet, or its UTF-8 once decoded from UTF-16, is larger than kMaxSheetBytes.
SheetBytes sheetBytes(const QByteArray& sheet);
// The UTF-8 of a sheet that starts with a UTF-16 byte order mark (its mark left out; a unit that
// is not UTF-16 reads as U+FFFD), nothing for any other sheet. Throws when that UTF-8 would be
// larger than kMaxSheetBytes; the raw sheet's own size is the caller's to check.
std::optional<QByteArray> utf8FromUtf16Sheet(QByteArrayView sheet);

// isUtf8() and fromWindows1252() are the floor's (platform/floor/text.h).
QString decodeText(QByteArrayView bytes, bool utf8);
// A text on its own: UTF-8 when it is valid UTF-8, else Windows-1252.
QString decodeSheetText(QByteArrayView bytes);

// How a cdrdao CD-Text block says its strings are written (ENCODING_ISO_8859_1, ENCODING_ASCII,
// ENCODING_MS_JIS, ENCODING_KOREAN, ENCODING_MANDARIN); Unstated without such a line, and Other
// for an encoding word we do not know.
enum class CdTextEncoding { Unstated, Latin1, Ascii, MsJis, Korean, Mandarin, Other };
CdTextEncoding cdTextEncoding(QByteArrayView keyword);
// A CD-Text string in its block's encoding: Latin-1 and ASCII exactly (a byte above 0x7F in an
// ASCII block reads as Latin-1), an unstated encoding as decodeSheetText does. The Japanese,
// Korean and Chinese encodings are read as decodeSheetText does too, with a line in the log:
// the title may come out wrong, the disc still opens.
QString decodeCdText(QByteArrayView bytes, CdTextEncoding encoding);

// Calls f(line) for each of the sheet's lines, split at LF, CR or CRLF, without their ends.
template <typename F> void forEachLine(QByteArrayView body, F&& f)
{
    // memchr rather than a test of every byte: sheets are read on every image opened, and fuzzed.
    // Each search's answer is kept until the line passes it, so a sheet of CR-only lines stays
    // linear.
    const char* p = body.data();
    const char* const end = p + body.size();
    if (p == end)
        return;
    auto next = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, size_t(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    const char* nl = next(p, '\n');
    const char* cr = next(p, '\r');
    while (p < end) {
        if (nl < p)
            nl = next(p, '\n');
        if (cr < p)
            cr = next(p, '\r');
        const char* stop = std::min(nl, cr);
        f(QByteArrayView(p, stop - p));
        if (stop == end)
            break;
        p = stop + 1;
        if (*stop == '\r' && p < end && *p == '\n')
            ++p;
    }
}

struct Word {
    QByteArrayView text; // without its quotes
    bool quoted = false;
};

// A line's first words, without allocating.
class Words {
public:
    static constexpr int kMost = 16;
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Word& operator[](size_t i) const { return m_words[i]; }
    const Word& back() const { return m_words[m_size - 1]; }
    void push_back(const Word& w) { m_words[m_size++] = w; }

private:
    Word m_words[kMost];
    size_t m_size = 0;
};

// Words separated by blanks; "a quoted string" is one word (an unclosed quote runs to the end
// of the line). At most `limit` words (up to Words::kMost) are returned; the last holds the
// rest of the line when there are more.
Words sheetWords(QByteArrayView line, int limit = 8);
// The rest of the line from `from` (a word's start), blanks trimmed.
QByteArrayView restOfLine(QByteArrayView line, QByteArrayView from);

bool sameKeyword(QByteArrayView word, const char* keyword); // ASCII, without regard to case

// "mm:ss:ff" (one or more digits each, minutes below 100, seconds below 60, frames below 75) as
// a count of sectors; nothing for anything else.
std::optional<int> parseMsf(QByteArrayView text);
// The same, refused with the reason when it is not a time; `line` is the sheet's line number.
int parseMsf(QByteArrayView text, int line);
// A decimal number 0..max, or -1.
int parseNumber(QByteArrayView text, int max);

// The reason a reader gives when the sheet's line `line` is refused ("ligne 12 : ...").
[[noreturn]] void refuseLine(int line, Reason reason, const QStringList& details = {});

// The last check of every reader's result: 1 to 99 tracks numbered one after the other, each
// with a length, in increasing order on the disc and inside its lead-out; an audio track's runs
// give exactly its sectors' bytes and each lies inside its file's audio bytes.
void checkToc(const Toc& toc);
// The same with the files' sizes given apart (fileBytes[i] for Toc::files[i]).
void checkToc(const Toc& toc, const std::vector<qint64>& fileBytes);

} // namespace conwav::disc
