// cdrdao's toc files, as its manual describes them:
//
//   CATALOG "0123456789012"                      header: catalog, disc type, disc CD-Text
//   CD_DA | CD_ROM | CD_ROM_XA | CD_I
//   CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE "…" PERFORMER "…" SIZE_INFO { 1, 2 } } }
//   TRACK AUDIO | MODE0 | MODE1 | MODE1_RAW | MODE2 | MODE2_RAW | MODE2_FORM1 | MODE2_FORM2
//         | MODE2_FORM_MIX  [RW | RW_RAW]
//     [NO] COPY, [NO] PRE_EMPHASIS, TWO_CHANNEL_AUDIO, FOUR_CHANNEL_AUDIO, ISRC "…", CD_TEXT {…}
//     SILENCE len | ZERO [mode] [sub-channel mode] len
//     FILE | AUDIOFILE "name" [SWAP] [#byte offset] start [len]   (len omitted or 0: to the end)
//     DATAFILE "name" [#byte offset] [len]                        (len omitted: to the end)
//     START [mm:ss:ff] | PREGAP mm:ss:ff                          (the pregap)
//     INDEX mm:ss:ff                                               (from the track's start)
//   // comments run to the end of the line
//
// A time is mm:ss:ff (sectors of the track's block length) or a plain number: samples of 4
// bytes in an audio track, bytes in a data track. Raw audio files hold big-endian samples
// (MSB left, LSB left, MSB right, LSB right), unless SWAP says little-endian; a name ending in
// ".wav" is a WAVE file, whose samples are little-endian and whose offsets count from its PCM
// data. A data track's block is 2048 (MODE1, MODE2_FORM1), 2324 (MODE2_FORM2), 2336 (MODE0,
// MODE2, MODE2_FORM_MIX) or 2352 bytes (MODE1_RAW, MODE2_RAW), 96 more with sub-channel data.
//
// A track's statements are laid end to end; what comes before START (or the PREGAP) is its
// pregap. Tracks follow each other on the disc from LBA 0, except on a CD-Extra (CD_ROM_XA,
// audio tracks, then data tracks): the first data track starts kSessionGapSectors after the end
// of the audio, its pregap inside that gap.

#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <algorithm>
#include <optional>

namespace conwav::disc {

namespace {

constexpr int kSamplesBytes = 4;
constexpr int kSubChannelBytes = 96;
constexpr qsizetype kMaxNumberDigits = 15;
constexpr int kMaxIndexes = 98; // INDEX 02 to INDEX 99

[[noreturn]] void refuse(int line, Reason reason, const QStringList& details = {})
{
    refuseLine(line, reason, details);
}

struct Token {
    enum Kind { End, Word, String, Number, Msf, Offset, Open, Close, Comma, Colon };
    Kind kind = End;
    QByteArrayView text; // as written (a string: between its quotes), inside the lexer's text
    QByteArray unescaped; // a string with escapes, once they are read
    bool escaped = false;
    qint64 number = 0; // a number, an offset, or the sectors of a time
    int line = 1;

    // A string's bytes, escapes read.
    QByteArrayView value() const { return escaped ? QByteArrayView(unescaped) : text; }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || isDigit(c);
}

class Lexer {
public:
    explicit Lexer(const QByteArray& text)
        : m_text(text)
    {
    }

    const Token& peek()
    {
        if (!m_ahead) {
            m_next = scan();
            m_ahead = true;
        }
        return m_next;
    }
    Token take()
    {
        peek();
        m_ahead = false;
        return m_next;
    }
    int line() { return peek().line; }

private:
    char at(qsizetype i) const { return i < m_text.size() ? m_text[i] : '\0'; }

    void skipBlanks()
    {
        for (;;) {
            const char c = at(m_pos);
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && at(m_pos + 1) == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                return;
            }
        }
    }

    qsizetype digitsFrom(qsizetype i) const
    {
        qsizetype end = i;
        while (isDigit(at(end)))
            ++end;
        return end;
    }

    qint64 number(qsizetype from, qsizetype to) const
    {
        if (to - from > kMaxNumberDigits)
            refuse(m_line, Reason::NumberTooLarge);
        qint64 value = 0;
        for (qsizetype i = from; i < to; ++i)
            value = value * 10 + (m_text[i] - '0');
        return value;
    }

    Token scan()
    {
        skipBlanks();
        Token t;
        t.line = m_line;
        if (m_pos >= m_text.size())
            return t;
        const char c = m_text[m_pos];
        if (c == '{' || c == '}' || c == ',' || c == ':')
            return punctuation(t, c);
        if (c == '"')
            return string(t);
        if (c == '#')
            return offset(t);
        if (isDigit(c))
            return numberOrTime(t);
        if (isWordChar(c))
            return word(t);
        refuse(m_line, Reason::UnexpectedCharacter, { decodeSheetText(QByteArrayView(&c, 1)) });
    }

    Token punctuation(Token& t, char c)
    {
        t.kind = c == '{' ? Token::Open
            : c == '}'    ? Token::Close
            : c == ','    ? Token::Comma
                          : Token::Colon;
        ++m_pos;
        return t;
    }

    // #bytes
    Token offset(Token& t)
    {
        const qsizetype end = digitsFrom(m_pos + 1);
        if (end == m_pos + 1)
            refuse(m_line, Reason::HashWithoutBytes);
        t.kind = Token::Offset;
        t.number = number(m_pos + 1, end);
        m_pos = end;
        return t;
    }

    // mm:ss:ff, a number, or a word that starts with digits; but "0:EN" or "0 : 9" in a
    // language map is a number and a colon.
    Token numberOrTime(Token& t)
    {
        const qsizetype end1 = digitsFrom(m_pos);
        if (at(end1) == ':' && isDigit(at(end1 + 1))) {
            const qsizetype end2 = digitsFrom(end1 + 1);
            if (at(end2) == ':' && isDigit(at(end2 + 1)))
                return time(t, digitsFrom(end2 + 1));
        }
        if (isWordChar(at(end1)))
            return word(t);
        t.kind = Token::Number;
        t.number = number(m_pos, end1);
        t.text = QByteArrayView(m_text).sliced(m_pos, end1 - m_pos);
        m_pos = end1;
        return t;
    }

    // The time from m_pos to `end`.
    Token time(Token& t, qsizetype end)
    {
        const QByteArrayView msf(m_text.constData() + m_pos, end - m_pos);
        const std::optional<int> sectors = parseMsf(msf);
        if (!sectors || isWordChar(at(end)))
            refuse(m_line, Reason::TimeInvalid, { QString::fromLatin1(msf.data(), msf.size()) });
        t.kind = Token::Msf;
        t.number = *sectors;
        t.text = msf;
        m_pos = end;
        return t;
    }

    Token word(Token& t)
    {
        const qsizetype from = m_pos;
        while (isWordChar(at(m_pos)))
            ++m_pos;
        t.kind = Token::Word;
        t.text = QByteArrayView(m_text).sliced(from, m_pos - from);
        return t;
    }

    // "…" with the escapes \" \\ and \ooo (octal), as cdrdao writes CD-Text.
    Token string(Token& t)
    {
        const qsizetype from = ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                refuse(t.line, Reason::StringWithoutEndQuote);
            const char c = m_text[m_pos];
            if (c == '"')
                break;
            if (c == '\\' && isEscape(m_pos + 1)) {
                t.escaped = true;
                ++m_pos;
            }
            ++m_pos;
        }
        t.kind = Token::String;
        t.text = QByteArrayView(m_text).sliced(from, m_pos - from);
        ++m_pos;
        if (t.escaped)
            t.unescaped = unescape(t.text);
        return t;
    }

    bool isEscape(qsizetype i) const
    {
        const char c = at(i);
        return c == '"' || c == '\\' || (c >= '0' && c <= '7');
    }

    static QByteArray unescape(QByteArrayView text)
    {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c != '\\' || !(next == '"' || next == '\\' || (next >= '0' && next <= '7'))) {
                out += c;
            } else if (next == '"' || next == '\\') {
                out += next;
                ++i;
            } else {
                int value = 0;
                int n = 0;
                while (n < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                    value = value * 8 + (text[i + 1] - '0');
                    ++i;
                    ++n;
                }
                out += char(value & 0xFF);
            }
        }
        return out;
    }

    const QByteArray m_text; // shared, not copied
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_ahead = false;
    Token m_next;
};

// Bytes of a track, in order: silence (file -1) or a data file's audio bytes.
struct Piece {
    int file = -1;
    qint64 offset = 0;
    qint64 bytes = 0;
};

struct TrackSpec {
    int line = 0;
    bool audio = true;
    int block = kBytesPerSector;
    std::vector<Piece> pieces;
    qint64 bytes = 0;
    std::optional<int> pregap; // sectors
    std::vector<int> indexes; // sectors from the track's start
    QString isrc;
    QString title; // of its CD_TEXT block
};

struct CdText {
    std::optional<int> language; // the language whose strings were kept
    QString title;
    QString performer;
};

struct DiscFile {
    DataFile file;
    qint64 bytes = 0;
};

class TocParser {
public:
    TocParser(const QByteArray& text, const DataFileLookup& lookup)
        : m_lex(text)
        , m_lookup(lookup)
    {
    }

    Toc parse()
    {
        header();
        while (m_lex.peek().kind == Token::Word && m_lex.peek().text == "TRACK")
            track();
        if (m_lex.peek().kind != Token::End)
            unexpected(m_lex.take());
        if (m_tracks.empty())
            refuse(m_lex.line(), Reason::NoTrackLine);
        return layOut();
    }

private:
    // A word or string of the sheet in a reason: a word may be a whole line of junk.
    static QString shown(QByteArrayView text)
    {
        constexpr qsizetype kShown = 40;
        const QString s = decodeSheetText(text);
        return s.size() > kShown ? s.left(kShown) + u'…' : s;
    }

    [[noreturn]] void unexpected(const Token& t)
    {
        if (t.kind == Token::End)
            refuse(t.line, Reason::UnexpectedEnd);
        QString what;
        switch (t.kind) {
        case Token::Word:
        case Token::Number:
        case Token::Msf:
            what = shown(t.text);
            break;
        case Token::String:
            what = u'"' + shown(t.text) + u'"';
            break;
        case Token::Offset:
            what = QStringLiteral("#%1").arg(t.number);
            break;
        case Token::Open:
            what = QStringLiteral("{");
            break;
        case Token::Close:
            what = QStringLiteral("}");
            break;
        case Token::Comma:
            what = QStringLiteral(",");
            break;
        case Token::Colon:
            what = QStringLiteral(":");
            break;
        case Token::End:
            break;
        }
        refuse(t.line, Reason::Unexpected, { what });
    }

    Token expect(Token::Kind kind)
    {
        Token t = m_lex.take();
        if (t.kind != kind)
            unexpected(t);
        return t;
    }

    bool peekWord(const char* word)
    {
        const Token& t = m_lex.peek();
        return t.kind == Token::Word && t.text == word;
    }

    bool peekTime()
    {
        const Token::Kind k = m_lex.peek().kind;
        return k == Token::Number || k == Token::Msf;
    }

    void header()
    {
        for (;;) {
            const Token& t = m_lex.peek();
            if (t.kind != Token::Word || t.text == "TRACK")
                return;
            const Token w = m_lex.take();
            if (w.text == "CATALOG") {
                const QByteArray catalog = expect(Token::String).value().toByteArray();
                if (!isCode(catalog, 13, true))
                    refuse(w.line, Reason::CatalogDigits);
                m_catalog = QString::fromLatin1(catalog);
            } else if (w.text == "CD_DA" || w.text == "CD_I") {
                m_xa = false;
                m_rom = false;
            } else if (w.text == "CD_ROM" || w.text == "CD_ROM_XA") {
                m_xa = w.text == "CD_ROM_XA";
                m_rom = true;
            } else if (w.text == "CD_TEXT")
                cdText(m_discText);
            else
                unexpected(w);
        }
    }

    // CD_TEXT { LANGUAGE_MAP { n : code … } LANGUAGE n { ITEM value … } … }: the strings of
    // language 0 are kept, else those of the first language given; all else is skipped.
    void cdText(CdText& text)
    {
        expect(Token::Open);
        for (;;) {
            Token t = m_lex.take();
            if (t.kind == Token::Close)
                return;
            if (t.kind != Token::Word)
                unexpected(t);
            if (t.text == "LANGUAGE_MAP") {
                languageMap();
            } else if (t.text == "LANGUAGE") {
                const int language = int(std::min<qint64>(expect(Token::Number).number, 255));
                const bool keep = !text.language || (language == 0 && *text.language != 0);
                if (keep) {
                    text.language = language;
                    text.title.clear();
                    text.performer.clear();
                }
                languageBlock(keep ? &text : nullptr);
            } else {
                unexpected(t);
            }
        }
    }

    // LANGUAGE_MAP { n : code … }, read and left.
    void languageMap()
    {
        expect(Token::Open);
        while (m_lex.peek().kind != Token::Close) {
            expect(Token::Number);
            expect(Token::Colon);
            const Token code = m_lex.take();
            if (code.kind != Token::Number && code.kind != Token::Word)
                unexpected(code);
        }
        m_lex.take();
    }

    // LANGUAGE n { [ENCODING_…] ITEM value … }: the strings are decoded by the block's encoding
    // once the block is read, wherever its ENCODING line stands.
    void languageBlock(CdText* keep)
    {
        expect(Token::Open);
        CdTextEncoding encoding = CdTextEncoding::Unstated;
        QByteArray title;
        QByteArray performer;
        for (;;) {
            const Token item = m_lex.take();
            if (item.kind == Token::Close)
                break;
            if (item.kind != Token::Word)
                unexpected(item);
            if (item.text.startsWith("ENCODING_"))
                encoding = cdTextEncoding(item.text);
            else if (item.text == "TITLE")
                itemValue(&title);
            else if (item.text == "PERFORMER")
                itemValue(&performer);
            else
                itemValue(nullptr);
        }
        if (keep) {
            keep->title = decodeCdText(title, encoding).trimmed();
            keep->performer = decodeCdText(performer, encoding).trimmed();
        }
    }

    // An item's value: a string, a binary block { 1, 2, 3 }, or (GENRE) both; the last string
    // goes to `string` when it is given.
    void itemValue(QByteArray* string)
    {
        bool any = false;
        for (;;) {
            const Token::Kind k = m_lex.peek().kind;
            if (k == Token::String) {
                const Token s = m_lex.take();
                if (string)
                    *string = s.value().toByteArray();
            } else if (k == Token::Open) {
                m_lex.take();
                skipBinary();
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            unexpected(m_lex.take());
    }

    // The rest of a binary block: numbers and commas up to its }.
    void skipBinary()
    {
        for (;;) {
            const Token b = m_lex.take();
            if (b.kind == Token::Close)
                return;
            if (b.kind != Token::Number && b.kind != Token::Comma)
                unexpected(b);
        }
    }

    // A catalog number (13 digits) or an ISRC (12 upper-case letters or digits).
    static bool isCode(const QByteArray& text, qsizetype length, bool digitsOnly)
    {
        if (text.size() != length)
            return false;
        return std::all_of(text.begin(), text.end(),
            [digitsOnly](char c) { return isDigit(c) || (!digitsOnly && c >= 'A' && c <= 'Z'); });
    }

    static std::optional<int> dataBlock(QByteArrayView mode)
    {
        if (mode == "MODE1" || mode == "MODE2_FORM1")
            return 2048;
        if (mode == "MODE2_FORM2")
            return 2324;
        if (mode == "MODE0" || mode == "MODE2" || mode == "MODE2_FORM_MIX")
            return 2336;
        if (mode == "MODE1_RAW" || mode == "MODE2_RAW")
            return kBytesPerSector;
        return std::nullopt;
    }

    static bool isSubChannel(const Token& t)
    {
        return t.kind == Token::Word && (t.text == "RW" || t.text == "RW_RAW");
    }

    void track()
    {
        const Token start = m_lex.take();
        if (m_tracks.size() == size_t(kMaxTracks))
            refuse(start.line, Reason::TooManyTracks, { QString::number(kMaxTracks) });
        TrackSpec t = trackMode(start.line);
        for (;;) {
            const Token& next = m_lex.peek();
            if (next.kind != Token::Word || next.text == "TRACK")
                break;
            statement(t, m_lex.take());
        }
        m_tracks.push_back(std::move(t));
    }

    // TRACK's mode and sub-channel mode.
    TrackSpec trackMode(int line)
    {
        TrackSpec t;
        t.line = line;
        const Token mode = expect(Token::Word);
        if (mode.text != "AUDIO") {
            const std::optional<int> block = dataBlock(mode.text);
            if (!block)
                refuse(mode.line, Reason::UnknownTocTrackMode, { shown(mode.text) });
            t.audio = false;
            t.block = *block;
        }
        if (isSubChannel(m_lex.peek())) {
            m_lex.take();
            if (t.audio)
                refuse(mode.line, Reason::AudioWithSubChannel);
            t.block += kSubChannelBytes;
        }
        return t;
    }

    // One of a track's statements, its first word taken.
    void statement(TrackSpec& t, const Token& w)
    {
        if (w.text == "NO") {
            const Token flag = expect(Token::Word);
            if (flag.text != "COPY" && flag.text != "PRE_EMPHASIS")
                unexpected(flag);
        } else if (isFlag(w.text)) {
        } else if (w.text == "ISRC") {
            t.isrc = isrc(w.line);
        } else if (w.text == "CD_TEXT") {
            CdText text;
            cdText(text);
            t.title = text.title;
        } else if (w.text == "SILENCE") {
            add(t, w.line, { -1, 0, length(t, time()) });
        } else if (w.text == "ZERO") {
            zero(t, w.line);
        } else if (w.text == "FILE" || w.text == "AUDIOFILE") {
            audioFile(t, w.line);
        } else if (w.text == "DATAFILE") {
            dataFile(t, w.line);
        } else if (w.text == "FIFO") {
            refuse(w.line, Reason::FifoAsImage);
        } else if (w.text == "START") {
            startStatement(t, w.line);
        } else if (w.text == "PREGAP") {
            pregapStatement(t, w.line);
        } else if (w.text == "INDEX") {
            index(t, w.line);
        } else {
            unexpected(w);
        }
    }

    static bool isFlag(QByteArrayView word)
    {
        return word == "COPY" || word == "PRE_EMPHASIS" || word == "TWO_CHANNEL_AUDIO"
            || word == "FOUR_CHANNEL_AUDIO";
    }

    QString isrc(int line)
    {
        const QByteArray isrc = expect(Token::String).value().toByteArray();
        if (!isCode(isrc, 12, false))
            refuse(line, Reason::IsrcLetters);
        return QString::fromLatin1(isrc);
    }

    // ZERO [mode] [sub-channel mode] length
    void zero(TrackSpec& t, int line)
    {
        if (peekWord("AUDIO") || (m_lex.peek().kind == Token::Word && dataBlock(m_lex.peek().text)))
            m_lex.take();
        if (isSubChannel(m_lex.peek()))
            m_lex.take();
        add(t, line, { -1, 0, length(t, time()) });
    }

    // START [mm:ss:ff]: the pregap is what came before, or the time given.
    void startStatement(TrackSpec& t, int line)
    {
        if (t.pregap)
            refuse(line, Reason::OneStartOrPregap);
        if (m_lex.peek().kind == Token::Msf) {
            t.pregap = int(m_lex.take().number);
            return;
        }
        if (t.bytes % t.block != 0)
            refuse(line, Reason::StartInSector, { QString::number(t.bytes) });
        t.pregap = int(t.bytes / t.block);
    }

    // PREGAP mm:ss:ff: silence before the track's data.
    void pregapStatement(TrackSpec& t, int line)
    {
        if (t.pregap)
            refuse(line, Reason::OneStartOrPregap);
        if (!t.pieces.empty())
            refuse(line, Reason::PregapAfterData);
        const int sectors = int(expect(Token::Msf).number);
        add(t, line, { -1, 0, qint64(sectors) * t.block });
        t.pregap = sectors;
    }

    void index(TrackSpec& t, int line)
    {
        if (t.indexes.size() == size_t(kMaxIndexes))
            refuse(line, Reason::TooManyIndexes);
        const int at = int(expect(Token::Msf).number);
        if (at <= 0 || (!t.indexes.empty() && at <= t.indexes.back()))
            refuse(line, Reason::IndexesMustGrow, { toMsfText(at) });
        t.indexes.push_back(at);
    }

    // A number or mm:ss:ff.
    Token time()
    {
        if (!peekTime())
            unexpected(m_lex.take());
        return m_lex.take();
    }

    static QString toMsfText(int sectors)
    {
        const Msf m = toMsf(sectors);
        return QStringLiteral("%1:%2:%3")
            .arg(m.minute, 2, 10, QLatin1Char('0'))
            .arg(m.second, 2, 10, QLatin1Char('0'))
            .arg(m.frame, 2, 10, QLatin1Char('0'));
    }

    // A length or a position in bytes: mm:ss:ff is in blocks, a number in samples (audio) or
    // bytes (data).
    static qint64 length(const TrackSpec& t, const Token& time)
    {
        if (time.kind == Token::Msf)
            return time.number * t.block;
        return t.audio ? time.number * kSamplesBytes : time.number;
    }

    void add(TrackSpec& t, int line, const Piece& piece)
    {
        const qint64 most = qint64(kMaxDiscSectors) * t.block;
        if (piece.bytes > most - t.bytes)
            refuse(line, Reason::TrackTooLong);
        if (piece.bytes == 0)
            return;
        t.bytes += piece.bytes;
        Piece* last = t.pieces.empty() ? nullptr : &t.pieces.back();
        if (last && last->file == piece.file
            && (piece.file < 0 || last->offset + last->bytes == piece.offset))
            last->bytes += piece.bytes;
        else
            t.pieces.push_back(piece);
    }

    int file(const QByteArray& name, DataEncoding encoding, int line)
    {
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (m_files[i].file.name == name && m_files[i].file.encoding == encoding)
                return int(i);
        }
        if (name.isEmpty())
            refuse(line, Reason::EmptyFileName);
        if (name == "-")
            refuse(line, Reason::StandardInput);
        DiscFile f { { name, encoding, 0 }, 0 };
        f.bytes = m_lookup(f.file);
        f.file.bytes = f.bytes;
        if (f.bytes < 0)
            refuse(line, Reason::SizeUnknown, { shown(name) });
        m_files.push_back(f);
        return int(m_files.size() - 1);
    }

    static bool isWave(const QByteArray& name) { return name.toLower().endsWith(".wav"); }

    // FILE "name" [SWAP] [#offset] start [length]
    void audioFile(TrackSpec& t, int line)
    {
        const QByteArray name = expect(Token::String).text.toByteArray();
        bool swap = false;
        qint64 skip = 0;
        for (;;) {
            if (peekWord("SWAP")) {
                m_lex.take();
                swap = true;
            } else if (m_lex.peek().kind == Token::Offset) {
                skip = m_lex.take().number;
            } else {
                break;
            }
        }
        const qint64 from = length(t, time());
        std::optional<qint64> bytes;
        if (peekTime())
            bytes = length(t, m_lex.take());
        DataEncoding encoding = DataEncoding::Big;
        if (isWave(name)) {
            if (swap)
                refuse(line, Reason::SwapOnWave);
            encoding = DataEncoding::Wave;
        } else if (swap) {
            encoding = DataEncoding::Little;
        }
        if (!t.audio) {
            // A data track reads its bytes raw, whatever their order.
            encoding = DataEncoding::Big;
        }
        take(t, line, file(name, encoding, line), skip + from, bytes.value_or(0));
    }

    // DATAFILE "name" [#offset] [length]
    void dataFile(TrackSpec& t, int line)
    {
        const QByteArray name = expect(Token::String).text.toByteArray();
        qint64 skip = 0;
        if (m_lex.peek().kind == Token::Offset)
            skip = m_lex.take().number;
        std::optional<qint64> bytes;
        if (peekTime())
            bytes = length(t, m_lex.take());
        const DataEncoding encoding
            = t.audio && isWave(name) ? DataEncoding::Wave : DataEncoding::Big;
        take(t, line, file(name, encoding, line), skip, bytes.value_or(0));
    }

    // `bytes` bytes of a file from `offset`, 0 meaning up to its end.
    void take(TrackSpec& t, int line, int index, qint64 offset, qint64 bytes)
    {
        const DiscFile& f = m_files[size_t(index)];
        const QString name = shown(f.file.name);
        if (offset > f.bytes)
            refuse(line, Reason::StartPastFileEnd,
                { name, QString::number(offset), QString::number(f.bytes) });
        if (bytes == 0) {
            bytes = f.bytes - offset;
            if (bytes == 0)
                refuse(line, Reason::NothingAfterByte, { name, QString::number(offset) });
        } else if (bytes > f.bytes - offset) {
            refuse(line, Reason::LengthPastFileEnd,
                { name, QString::number(bytes), QString::number(offset),
                    QString::number(f.bytes) });
        }
        add(t, line, { index, offset, bytes });
    }

    // The pieces of `t` between byte `from` and byte `to` of the track.
    static void slice(const TrackSpec& t, qint64 from, qint64 to, std::vector<Run>& runs)
    {
        qint64 at = 0;
        for (const Piece& p : t.pieces) {
            const qint64 begin = std::max(from, at);
            const qint64 end = std::min(to, at + p.bytes);
            if (begin < end) {
                const qint64 offset = p.file < 0 ? 0 : p.offset + (begin - at);
                appendRun(runs, { p.file, offset, end - begin });
            }
            at += p.bytes;
            if (at >= to)
                break;
        }
    }

    Toc layOut()
    {
        std::vector<int> sectors;
        sectors.reserve(m_tracks.size());
        for (size_t i = 0; i < m_tracks.size(); ++i)
            sectors.push_back(trackSectors(m_tracks[i], int(i) + 1));
        const SessionGap gap = sessionGap(sectors);

        Toc toc;
        toc.title = m_discText.title;
        toc.performer = m_discText.performer;
        toc.catalog = m_catalog;
        for (const DiscFile& f : m_files)
            toc.files.push_back(f.file);
        toc.tracks.reserve(m_tracks.size());
        int position = 0;
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (i == gap.before)
                position += gap.afterAudio;
            if (position > kMaxDiscSectors - sectors[i])
                refuse(m_tracks[i].line, Reason::DiscTooLong);
            toc.tracks.push_back(
                placed(i, position, sectors[i], i + 1 == gap.before ? gap.inAudio : 0));
            position += sectors[i];
        }
        // What comes before track 1: its pregap.
        if (const TrackSpec& first = m_tracks.front(); first.audio && first.pregap.value_or(0) > 0)
            slice(first, 0, qint64(*first.pregap) * first.block, toc.hidden);
        toc.leadOut = position;
        checkToc(toc);
        return toc;
    }

    // The sectors of a track, its pregap inside them.
    static int trackSectors(const TrackSpec& t, int number)
    {
        // A data track's last block may be short: it is padded, as a burner does.
        if (t.bytes % t.block != 0 && t.audio)
            refuse(t.line, Reason::TrackNotWholeSectors,
                { QString::number(number), QString::number(t.bytes), QString::number(t.block) });
        const int s = int((t.bytes + t.block - 1) / t.block);
        const int pregap = t.pregap.value_or(0);
        if (s == 0)
            refuse(t.line, Reason::TrackWithoutData, { QString::number(number) });
        if (s - pregap < 1)
            refuse(t.line, Reason::PregapCoversTrack,
                { QString::number(number), QString::number(pregap), QString::number(s) });
        if (!t.indexes.empty() && t.indexes.back() >= s - pregap)
            refuse(t.line, Reason::IndexPastTrackEnd,
                { QString::number(number), toMsfText(t.indexes.back()) });
        return s;
    }

    struct SessionGap {
        size_t before = 0; // the data session's first track; the track count when none
        int inAudio = 0; // sectors at the end of the last audio track's data that are the gap
        int afterAudio = 0; // sectors left between the audio's data and the data track
    };

    // On a CD-Extra the data session follows the audio session after its lead-out and the
    // data session's lead-in: kSessionGapSectors from the end of the audio to the data track's
    // start, its pregap inside them. cdrdao's read-toc, which knows no sessions, lets the last
    // audio track's data run on through the gap: a last audio track long enough to hold it
    // stops that far before the data track, and the sectors between are not audio. Shorter
    // audio has no gap inside it; on a CD_ROM_XA disc the gap is then left after it. A data
    // pregap that already spans the gap is read as it is.
    SessionGap sessionGap(const std::vector<int>& sectors) const
    {
        SessionGap gap;
        gap.before = m_tracks.size();
        if (!m_rom || m_tracks.back().audio)
            return gap;
        size_t firstData = m_tracks.size();
        while (firstData > 0 && !m_tracks[firstData - 1].audio)
            --firstData;
        if (firstData == 0)
            return gap;
        gap.before = firstData;
        const int sectorsLeft
            = std::max(0, kSessionGapSectors - m_tracks[firstData].pregap.value_or(0));
        const TrackSpec& lastAudio = m_tracks[firstData - 1];
        if (sectors[firstData - 1] - lastAudio.pregap.value_or(0) > sectorsLeft)
            gap.inAudio = sectorsLeft;
        else if (m_xa)
            gap.afterAudio = sectorsLeft;
        return gap;
    }

    // Track i at `position`, `sectors` long with its pregap, `cut` sectors at its end not its own.
    TocTrack placed(size_t i, int position, int sectors, int cut) const
    {
        const TrackSpec& t = m_tracks[i];
        const int pregap = t.pregap.value_or(0);
        TocTrack track;
        track.number = int(i) + 1;
        track.audio = t.audio;
        track.pregap = pregap;
        track.start = position + pregap;
        track.sectors = sectors - pregap;
        track.isrc = t.isrc;
        track.title = t.title;
        // The next track's pregap is played with this one, unless it is a data track's: that
        // holds data, and belongs to the data track.
        const TrackSpec* next = i + 1 < m_tracks.size() ? &m_tracks[i + 1] : nullptr;
        const int nextPregap = next && next->audio ? next->pregap.value_or(0) : 0;
        track.sectors += nextPregap - cut;
        if (t.audio) {
            slice(t, qint64(pregap) * t.block, t.bytes - qint64(cut) * t.block, track.runs);
            if (nextPregap > 0)
                slice(*next, 0, qint64(nextPregap) * next->block, track.runs);
        }
        return track;
    }

    Lexer m_lex;
    const DataFileLookup& m_lookup;
    bool m_xa = false;
    bool m_rom = false; // CD_ROM or CD_ROM_XA: data tracks may follow the audio
    QString m_catalog;
    CdText m_discText;
    std::vector<TrackSpec> m_tracks;
    std::vector<DiscFile> m_files;
};

} // namespace

Toc readCdrdaoToc(const QByteArray& raw, const DataFileLookup& lookup)
{
    if (raw.size() > kMaxSheetBytes)
        throw PlatformError(Reason::TocOverKib, { QString::number(kMaxSheetBytes / 1024) });
    const std::optional<QByteArray> utf8 = utf8FromUtf16Sheet(raw);
    const QByteArray& text = utf8 ? *utf8 : raw;
    if (text.contains('\0'))
        throw PlatformError(Reason::BinaryToc);
    // A text editor on Windows may have put a UTF-8 byte order mark in front.
    if (text.startsWith("\xEF\xBB\xBF"))
        return TocParser(text.sliced(3), lookup).parse();
    return TocParser(text, lookup).parse();
}

} // namespace conwav::disc
