// readCdrdaoToc over toc files written here from cdrdao's rules, against a lookup that knows a
// fixed set of data files by name. A table of contents is compared as one line per disc:
// "2a 12+6 p2 f0@10+6" is audio track 2 at LBA 12, 6 sectors long with a 2-sector pregap, read
// from file 0 at sector 10 for 6 sectors; "-+2" is 2 sectors of silence; "b" marks bytes where
// a figure is not whole sectors; "end 21" is the lead-out.

#include "platform/disc/discvolume.h"
#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <sys/mman.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

// The 2352 in the refusal messages below is this size. One sector is a 75th of a second, or 588
// stereo samples of 4 bytes.
constexpr qint64 kSector = kBytesPerSector;

// Sizes are what the lookup reports as readable bytes, so album.wav is a plain 15 sectors with no
// header counted. The .iso and data_1 entries hold 2048-byte blocks, one per sector. Three sizes
// are there for edge cases: court.bin is less than a sector, part.iso ends 100 bytes into a fourth
// block, and long.bin is longer than the 11400-sector session gap.
const std::map<QByteArray, qint64> kFiles = {
    { "a.bin", 10 * kSector },
    { "b.bin", 5 * kSector },
    { "disque.cdr", 21 * kSector },
    { "album.wav", 15 * kSector },
    { "audio.bin", 16 * kSector },
    { "data.iso", 3 * 2048 },
    { "data_1", 4 * 2048 },
    { "data_2.wav", 5 * kSector },
    { "data_3.wav", 4 * kSector },
    { "raw.cdr", 4 * kSector },
    { "court.bin", 100 },
    { "long.bin", 12000 * kSector },
    { "part.iso", 3 * 2048 + 100 },
};

// Stands in for the folder beside the toc and remembers what was asked of it, so that files() can
// count the lookups.
struct Lookup {
    std::vector<DataFile> asked;
    DataFileLookup function()
    {
        // The closure holds a pointer to this Lookup, so the Lookup has to outlive the
        // readCdrdaoToc call it is passed to.
        return [this](const DataFile& f) {
            asked.push_back(f);
            const auto it = kFiles.find(f.name);
            // The reader lets this error through as it is, which is why the "a missing file" row
            // expects a reason with no line number in front.
            if (it == kFiles.end())
                throw PlatformError(Reason::NotInSheetFolder, { QLatin1String(f.name) });
            return it->second;
        };
    }
};

// 23520 bytes gives "10", while 100 bytes gives "100b", so a run that is off by part of a sector
// cannot pass for a rounded figure.
QString figure(qint64 bytes)
{
    return bytes % kSector == 0 ? QString::number(bytes / kSector) : QString::number(bytes) + u'b';
}

// Flattens a Toc to one string, so that a single QCOMPARE covers numbers, starts, lengths,
// pregaps, runs and lead-out, and a failure prints both layouts in full.
QString describe(const Toc& toc)
{
    QStringList parts;
    for (const TocTrack& t : toc.tracks) {
        QString s = QStringLiteral("%1%2 %3+%4")
                        .arg(t.number)
                        .arg(QChar(t.audio ? u'a' : u'd'))
                        .arg(t.start)
                        .arg(t.sectors);
        // The pregap is printed apart because start already lies after it: the pregap's sectors
        // come before t.start and are not part of t.sectors.
        if (t.pregap)
            s += QStringLiteral(" p%1").arg(t.pregap);
        for (const Run& r : t.runs) {
            // A negative file index marks a run of silence, which has no offset to print. Other
            // indexes point into toc.files.
            if (r.file < 0)
                s += QStringLiteral(" -+") + figure(r.bytes);
            else
                s += QStringLiteral(" f%1@%2+%3")
                         .arg(r.file)
                         .arg(figure(r.offset), figure(r.bytes));
        }
        parts << s;
    }
    parts << QStringLiteral("end %1").arg(toc.leadOut);
    return parts.join(QStringLiteral(" | "));
}

// clang-format off
const QByteArray kTwoFiles = R"(CD_DA
TRACK AUDIO
FILE "a.bin" 0
TRACK AUDIO
FILE "b.bin" 0
)";

// SILENCE then START make a pregap of silence; START mm:ss:ff makes one from the data.
const QByteArray kSilenceStart = R"(CD_DA
// one raw file, cut in three
TRACK AUDIO
FILE "disque.cdr" 0 00:00:10
TRACK AUDIO
SILENCE 00:00:02
START
FILE "disque.cdr" 00:00:10 00:00:05
TRACK AUDIO
FILE "disque.cdr" 00:00:15 00:00:04
START 00:00:01
)";

// Disc CD-Text with every kind of item, track CD-Text, flags, a PREGAP, sample counts, a WAVE.
const QByteArray kCdText = R"(CATALOG "0123456789012"
CD_DA
CD_TEXT {
  LANGUAGE_MAP {
    0 : EN
    1:9
  }
  LANGUAGE 1 { TITLE "Summer songs" }
  LANGUAGE 0 {
    TITLE "Chansons d'été"
    PERFORMER "Quatuor \"Le Lac\""
    DISC_ID "XY12345"
    UPC_EAN ""
    GENRE { 0,  8, 80, 111, 112, 0}
    SIZE_INFO { 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
    TOC_INFO1 { 0, 1, 2 }
  }
}

TRACK AUDIO
NO COPY
NO PRE_EMPHASIS
TWO_CHANNEL_AUDIO
ISRC "FRXXX0000001"
CD_TEXT {
  LANGUAGE 0 {
    TITLE "Première"
    PERFORMER "Quatuor"
    ISRC "FR-XXX-00-00001"
  }
}
FILE "album.wav" 0 5880 // ten sectors, in samples

TRACK AUDIO
COPY
PRE_EMPHASIS
FOUR_CHANNEL_AUDIO
PREGAP 00:00:03
AUDIOFILE "album.wav" 5880 2940
INDEX 00:00:02
)";

// Windows-1252 in an octal escape, as cdrdao writes CD-Text.
const QByteArray kLatinTitle = R"(CD_DA
CD_TEXT { LANGUAGE_MAP { 0 : 9 } LANGUAGE 0 { TITLE "Chansons d'\351t\351" } }
TRACK AUDIO
FILE "a.bin" 0
)";

// A CD-Extra: audio, then a data track in its own file, in a second session.
const QByteArray kCdExtra = R"(CD_ROM_XA
TRACK AUDIO
FILE "audio.bin" 0 00:00:10
TRACK AUDIO
FILE "audio.bin" 00:00:10
TRACK MODE2_FORM1
ZERO 00:00:02
START
DATAFILE "data.iso"
)";

// Mixed mode: a data track first, audio after it, in one session.
const QByteArray kMixedMode = R"(CD_ROM
TRACK MODE1
DATAFILE "data_1"
ZERO 00:00:02 // post-gap
TRACK AUDIO
SILENCE 00:00:02 // pre-gap
START
FILE "data_2.wav" 0
TRACK AUDIO
FILE "data_3.wav" 0
)";

// A header skipped with #offset; SWAP reads the same file as little-endian samples.
const QByteArray kOffsetSwap = R"(CD_DA
TRACK AUDIO
FILE "raw.cdr" #2352 0 00:00:02
TRACK AUDIO
FILE "raw.cdr" SWAP 00:00:01
)";
// clang-format on

const QByteArray* const kGood[]
    = { &kTwoFiles, &kSilenceStart, &kCdText, &kLatinTitle, &kCdExtra, &kMixedMode, &kOffsetSwap };

// Samples whose two bytes differ, so that a wrong byte order shows.
QByteArray littleEndianAudio(int sectorCount)
{
    // Left uninitialized because the loop sets every byte. Even bytes, the low halves, cycle
    // through 0x40 to 0x4C by sample number modulo 13, and odd bytes through 0 to 96 modulo 97.
    // The pair repeats after 13 * 97 = 1261 samples, which is not a multiple of the 1176 sample
    // values in a sector, so reading the wrong sector shows as well as the wrong byte order.
    QByteArray audio(sectorCount * kBytesPerSector, Qt::Uninitialized);
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = char(i % 2 ? (i / 2) % 97 : 0x40 + (i / 2) % 13);
    return audio;
}

// Taken by value, so the caller's array keeps its order and can still be compared with what the
// volume gives back.
QByteArray swapped(QByteArray audio)
{
    for (qsizetype i = 0; i + 1 < audio.size(); i += 2)
        std::swap(audio[i], audio[i + 1]);
    return audio;
}

bool write(const QString& path, const QByteArray& bytes)
{
    // The file closes when f goes out of scope, so the bytes are flushed before a caller opens the
    // path through the volume.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The 16-bit stereo 44100 Hz WAV of a track, as the volume writes it.
QByteArray wav(const DiscVolume& volume, int track)
{
    // An anonymous file in memory gives writeFile a real descriptor to write to and leaves nothing
    // on disk to remove.
    const int fd = ::memfd_create("wav", 0);
    // The path is the one a user would browse: channels, depth, rate, then the track number padded
    // to two digits, as in Piste01.wav for track 1.
    volume.writeFile({ QStringLiteral("Stereo"), QStringLiteral("16Bit"), QStringLiteral("44100Hz"),
                         QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0')) },
        fd);
    // The descriptor's position after writing serves as the size, which counts on writeFile having
    // written straight through from the start.
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    QByteArray bytes(size, '\0');
    const bool read = ::pread(fd, bytes.data(), size_t(size), 0) == size;
    ::close(fd);
    // A short read gives an empty array, which then differs from the expected audio and fails the
    // comparison in the caller.
    return read ? bytes : QByteArray();
}

QByteArray tracks(int count)
{
    QByteArray toc = "CD_DA\n";
    for (int i = 0; i < count; ++i)
        toc += "TRACK AUDIO\nSILENCE 00:00:01\n";
    return toc;
}

} // namespace

// Qt Test runs each _data slot first and then the slot of the same name once per row. The tests
// catch PlatformError themselves so that a failure shows the reader's reason rather than just an
// uncaught exception.
class TestTocReader : public QObject {
    Q_OBJECT

private slots:
    void layouts_data()
    {
        // Column names and types must match the QFETCH lines in layouts(). The string literals
        // convert to the QString column when streamed in.
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("two files, one track each") << kTwoFiles
            << "1a 0+10 f0@0+10 | 2a 10+5 f1@0+5 | end 15";
        // Pregap sectors are counted in the audio track before them. Track 1 has 10 sectors of
        // data and takes the 2 of silence, so track 2 starts at 12. Track 2 has 5 of its own and
        // takes the first sector of track 3's data, and as that follows on in the same file the
        // two join into one run, f0@10+6. Track 3 keeps 3 of its 4 sectors, from 18 to 21.
        QTest::newRow("SILENCE and START move later tracks") << kSilenceStart
            << "1a 0+12 f0@0+10 -+2 | 2a 12+6 p2 f0@10+6 | 3a 18+3 p1 f0@16+3 | end 21";
        // 5880 samples of 4 bytes are 23520 bytes, or 10 sectors, and 2940 are 5. The PREGAP adds
        // 3 sectors of silence to track 1, so track 2 starts at 13. The INDEX leaves no trace in
        // the layout.
        QTest::newRow("CD-Text, PREGAP, samples") << kCdText
            << "1a 0+13 f0@0+10 -+3 | 2a 13+5 p3 f0@10+5 | end 18";
        // The audio ends at 16 and the data starts at 16 + 11400 = 11416. The 2-sector pregap lies
        // inside the gap and is not added to it.
        QTest::newRow("CD-Extra keeps its data track after the session gap") << kCdExtra
            << "1a 0+10 f0@0+10 | 2a 10+6 f0@10+6 | 3d 11416+3 p2 | end 11419";
        // Track 1 is 4 data blocks, 2 sectors of post-gap and the 2 of the next track's pregap, so
        // 8 in all. With the data first and audio after it, nothing is pushed back by 11400.
        QTest::newRow("mixed mode has no session gap") << kMixedMode
            << "1d 0+8 | 2a 8+5 p2 f1@0+5 | 3a 13+4 f2@0+4 | end 17";
        // #2352 skips one sector, hence f0@1. SWAP makes a second entry for the same file, hence
        // f1, and with no length given it runs from sector 1 to the end of the 4.
        QTest::newRow("byte offset and SWAP") << kOffsetSwap
            << "1a 0+2 f0@1+2 | 2a 2+3 f1@1+3 | end 5";
        // 588 samples are one sector, so the first FILE starts at 1 for 2 sectors and the second
        // at 3. The written length of 0 means the rest of the file, 7 sectors.
        QTest::newRow("sample counts that make whole sectors")
            << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 588 1176\nTRACK AUDIO\nFILE \"a.bin\" 1764 0\n")
            << "1a 0+2 f0@1+2 | 2a 2+7 f0@3+7 | end 9";
        // The literal is split after the byte order mark because the C of CD_DA is a hex digit and
        // would otherwise be taken into the \xBF escape.
        QTest::newRow("a byte order mark, CRLF ends")
            << QByteArray("\xEF\xBB\xBF" "CD_DA\r\nTRACK AUDIO\r\nFILE \"b.bin\" 0 // fin\r\n")
            << "1a 0+5 f0@0+5 | end 5";
        // 0:2:0 is 2 * 75 = 150 sectors, with single digits accepted. No earlier track can hold
        // this pregap, so it shows only in the start and the lead-out.
        QTest::newRow("PREGAP on the first track")
            << QByteArray("CD_DA\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"b.bin\" 0\n")
            << "1a 150+5 p150 f0@0+5 | end 155";
        // Track 1 stays at 10 sectors although track 2 starts at 12. The other way round, the data
        // track does take the audio's 1-sector pregap: 3 blocks and 1 make 4.
        QTest::newRow("a data track's pregap is not the audio track's before it")
            << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0\nTRACK MODE1\nZERO MODE1 00:00:02\nSTART\n"
                          "DATAFILE \"data.iso\"\nTRACK AUDIO\nSILENCE 00:00:01\nSTART\nFILE \"b.bin\" 0\n")
            << "1a 0+10 f0@0+10 | 2d 12+4 p2 | 3a 16+5 p1 f2@0+5 | end 21";
        // 3 * 2048 + 100 bytes fill three blocks and part of a fourth, so 4 sectors, whether the
        // file is named by DATAFILE or by FILE.
        QTest::newRow("a data file that ends in a partial block is padded")
            << QByteArray("CD_DA\nTRACK MODE1\nDATAFILE \"part.iso\"\nTRACK MODE1\nFILE \"part.iso\" 0\n"
                          "TRACK AUDIO\nFILE \"b.bin\" 0\n")
            << "1d 0+4 | 2d 4+4 | 3a 8+5 f1@0+5 | end 13";
        // As written, the data would start at 10 + 12000 + 150 = 12160. That start is kept and the
        // audio is cut back to 12160 - 11400 = 760, which leaves track 2 with 750 of its 12000
        // sectors. In the CD-Extra row the sum is just 18, so there the data moves instead.
        QTest::newRow("enhanced CD as read-toc lays it: the audio stops 11400 sectors before the data")
            << QByteArray("CD_ROM_XA\nTRACK AUDIO\nFILE \"a.bin\" 0\nTRACK AUDIO\nFILE \"long.bin\" 0\n"
                          "TRACK MODE2_FORM1\nZERO MODE2_FORM1 00:02:00\nSTART\nDATAFILE \"data.iso\"\n")
            << "1a 0+10 f0@0+10 | 2a 10+750 f1@0+750 | 3d 12160+3 p150 | end 12163";
        // The same cut with PREGAP in place of ZERO and START: the data starts at 12000 + 150 =
        // 12150, so the audio ends at 750.
        QTest::newRow("enhanced CD with a CD_ROM header")
            << QByteArray("CD_ROM\nTRACK AUDIO\nFILE \"long.bin\" 0\nTRACK MODE1\nPREGAP 00:02:00\n"
                          "DATAFILE \"data.iso\"\n")
            << "1a 0+750 f0@0+750 | 2d 12150+3 p150 | end 12153";
        // 02:32:00 is 152 * 75 = 11400 sectors, exactly the gap, so the audio keeps its 12000
        // sectors and the data starts at 23400.
        QTest::newRow("enhanced CD whose data pregap already spans the gap")
            << QByteArray("CD_ROM_XA\nTRACK AUDIO\nFILE \"long.bin\" 0\nTRACK MODE1\nPREGAP 02:32:00\n"
                          "DATAFILE \"data.iso\"\n")
            << "1a 0+12000 f0@0+12000 | 2d 23400+3 p11400 | end 23403";
        // clang-format on
    }
    void layouts()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, expected);
        Lookup lookup;
        try {
            QCOMPARE(describe(readCdrdaoToc(toc, lookup.function())), expected);
        } catch (const PlatformError& e) {
            QFAIL(qPrintable(e.reason()));
        }
    }

    void discDetails()
    {
        Lookup lookup;
        // LANGUAGE 1 comes first in this toc with another title, so these checks also show that
        // the block for language 0 is the one used, not the first one met.
        const Toc toc = readCdrdaoToc(kCdText, lookup.function());
        QCOMPARE(toc.title, QStringLiteral("Chansons d'été"));
        QCOMPARE(toc.performer, QStringLiteral("Quatuor \"Le Lac\""));
        QCOMPARE(toc.catalog, QStringLiteral("0123456789012"));
        QCOMPARE(toc.tracks[0].isrc, QStringLiteral("FRXXX0000001"));
        QCOMPARE(
            readCdrdaoToc(kLatinTitle, lookup.function()).title, QStringLiteral("Chansons d'été"));
    }

    // CD-Text as the toc's encoding says, and a toc saved as UTF-16.
    void texts_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("title");
        const QByteArray track = "TRACK AUDIO\nFILE \"b.bin\" 0\n";
        // Wraps CD-Text items in the smallest toc that is accepted. The block takes two lines and
        // one track follows, since a toc without a track is refused.
        auto block = [&track](const QByteArray& items) {
            return "CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : 9 } LANGUAGE 0 { " + items + " } }\n"
                + track;
        };
        // The omega has no place in Windows-1252, so this title comes out right only if the text
        // is really decoded as UTF-16.
        QString text = QStringLiteral("CD_DA CD_TEXT { LANGUAGE 0 { TITLE \"Ωmega été\" } }\n")
            + QString::fromLatin1(track);
        QByteArray little("\xFF\xFE");
        QByteArray big("\xFE\xFF");
        // Writes each code unit low byte first into one array and high byte first into the other,
        // after the matching byte order mark.
        for (QChar c : text) {
            little += char(c.unicode() & 0xFF);
            little += char(c.unicode() >> 8);
            big += char(c.unicode() >> 8);
            big += char(c.unicode() & 0xFF);
        }
        // clang-format off
        QTest::newRow("unstated: Windows-1252") << block("TITLE \"\\351t\\351 \\226 x\"") << u"été – x"_qs;
        // Octal 226 is byte 0x96: an en dash in Windows-1252 but the control character U+0096 in
        // ISO 8859-1, so this row and the one before it tell the two decodings apart.
        QTest::newRow("ISO 8859-1 exactly") << block("ENCODING_ISO_8859_1 TITLE \"\\351t\\351 \\226 x\"") << u"été \u0096 x"_qs;
        QTest::newRow("ASCII") << block("ENCODING_ASCII TITLE \"Summer\" PERFORMER \"X\"") << u"Summer"_qs;
        // The title must not be decoded for good as soon as it is read, because the encoding that
        // applies to it may come later in the block.
        QTest::newRow("the encoding after the title") << block("TITLE \"\\351\" ENCODING_ISO_8859_1") << u"é"_qs;
        // The bytes 0x93 0xFA 0x96 0x7B come out one by one as Windows-1252 characters, not as
        // Japanese. The rule is that such a toc still opens, even though its title is not
        // readable.
        QTest::newRow("MS-JIS is read, not refused") << block("ENCODING_MS_JIS TITLE \"\\223\\372\\226\\173\"") << u"“ú–{"_qs;
        QTest::newRow("Korean") << block("ENCODING_KOREAN TITLE \"K\"") << u"K"_qs;
        QTest::newRow("Mandarin") << block("ENCODING_MANDARIN TITLE \"M\"") << u"M"_qs;
        QTest::newRow("UTF-16, little endian") << little << u"Ωmega été"_qs;
        QTest::newRow("UTF-16, big endian") << big << u"Ωmega été"_qs;
        // clang-format on
    }
    void texts()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, title);
        Lookup lookup;
        try {
            const Toc read = readCdrdaoToc(toc, lookup.function());
            QCOMPARE(read.title, title);
            // The layout is checked too, so that a decoding that loses or shifts text after the
            // title is noticed.
            QCOMPARE(describe(read), u"1a 0+5 f0@0+5 | end 5"_qs);
        } catch (const PlatformError& e) {
            QFAIL(qPrintable(e.reason()));
        }
    }

    // Raw audio is big-endian unless SWAP; a .wav is WAVE; each file is looked up once.
    void files()
    {
        Lookup lookup;
        const Toc swapped = readCdrdaoToc(kOffsetSwap, lookup.function());
        // One file on disk but two entries: the byte order is part of what makes an entry, so the
        // plain and the SWAP use cannot share one.
        QCOMPARE(swapped.files.size(), size_t(2));
        QCOMPARE(swapped.files[0].name, QByteArray("raw.cdr"));
        QCOMPARE(swapped.files[0].encoding, DataEncoding::Big);
        QCOMPARE(swapped.files[1].encoding, DataEncoding::Little);
        const Toc wave = readCdrdaoToc(kCdText, lookup.function());
        // This toc names album.wav once by FILE and once by AUDIOFILE, and both lead to the same
        // entry.
        QCOMPARE(wave.files.size(), size_t(1));
        QCOMPARE(wave.files[0].encoding, DataEncoding::Wave);
        // The two reads above went through the same Lookup, so its record is emptied before
        // counting. kSilenceStart names disque.cdr three times and must ask for it once.
        lookup.asked.clear();
        readCdrdaoToc(kSilenceStart, lookup.function());
        QCOMPARE(lookup.asked.size(), size_t(1));
    }

    // The reasons are shown to the user, so the exact text is compared. Faults found in a
    // statement name its line; those that show once a whole track is known, such as its length,
    // name the line of its TRACK.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("130 tracks") << tracks(130) << "ligne 200 : plus de 99 pistes";
        // One byte over the limit, and all spaces: the size is the reason given, not the absence
        // of a track.
        QTest::newRow("more than 1 MiB") << QByteArray(kMaxSheetBytes + 1, ' ') << "fichier toc de plus de 1024 Kio";
        // The length 6 is passed because the constructor would otherwise stop at the NUL and leave
        // it out.
        QTest::newRow("a NUL byte") << QByteArray("CD_DA\0", 6) << "fichier toc binaire (octet nul)";
        QTest::newRow("no track") << QByteArray("CD_DA\n// rien\n") << "ligne 3 : aucune piste (TRACK)";
        QTest::newRow("a negative time") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE -1\n") << "ligne 3 : caractère inattendu « - »";
        QTest::newRow("sixty seconds") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE 00:60:00\n") << "ligne 3 : temps « 00:60:00 » invalide";
        QTest::newRow("75 frames") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE 00:00:75\n") << "ligne 3 : temps « 00:00:75 » invalide";
        // This number is above the signed 64-bit maximum of 9223372036854775807 but would fit in
        // an unsigned one, so a wrapped value would show here.
        QTest::newRow("a huge number") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE 12345678901234567890\n") << "ligne 3 : nombre trop grand";
        // A single track of 99:59:74 is at the limit and passes. The second goes over it, and the
        // refusal names that track's TRACK line, 4, not its SILENCE.
        QTest::newRow("over 100 minutes") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE 99:59:74\nTRACK AUDIO\nSILENCE 99:59:74\n") << "ligne 4 : le disque dépasse 99:59:74";
        QTest::newRow("a missing file") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"absent.bin\" 0\n") << "« absent.bin » est introuvable dans le dossier de la feuille";
        // Six sectors are 14112 bytes and b.bin has five, 11760. This row and the next two cover a
        // length too long, a start beyond the end and a start exactly at the end, each with its
        // own reason.
        QTest::newRow("a length past the end of its file") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"b.bin\" 0 00:00:06\n") << "ligne 3 : « b.bin » : 14112 octets demandés à partir de l'octet 0, le fichier en a 11760";
        QTest::newRow("a start past the end of its file") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"b.bin\" 00:00:06\n") << "ligne 3 : « b.bin » : le début (octet 14112) dépasse la fin du fichier (11760 octets)";
        QTest::newRow("a start at the very end") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"b.bin\" 00:00:05\n") << "ligne 3 : « b.bin » : rien à lire après l'octet 11760";
        QTest::newRow("a track that is not whole sectors") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"court.bin\" 0\n") << "ligne 2 : piste 1 : 100 octets, pas un nombre entier de secteurs de 2352 octets";
        QTest::newRow("a track with no data") << QByteArray("CD_DA\nTRACK AUDIO\nTRACK AUDIO\nFILE \"a.bin\" 0\n") << "ligne 2 : piste 1 : aucune donnée";
        QTest::newRow("a pregap as long as its track") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"b.bin\" 0\nSTART 00:00:05\n") << "ligne 2 : piste 1 : le prégap (5 secteurs) couvre toute la piste (5 secteurs)";
        // A bare number counts samples, so SILENCE 100 is 400 bytes, which START cannot turn into
        // whole sectors of pregap.
        QTest::newRow("START mid-sector") << QByteArray("CD_DA\nTRACK AUDIO\nSILENCE 100\nSTART\n") << "ligne 4 : START au milieu d'un secteur (400 octets)";
        QTest::newRow("two pregaps") << QByteArray("CD_DA\nTRACK AUDIO\nPREGAP 00:00:01\nSTART\n") << "ligne 4 : un seul START ou PREGAP par piste";
        QTest::newRow("PREGAP after data") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0\nPREGAP 00:00:01\n") << "ligne 4 : PREGAP après les données de la piste";
        QTest::newRow("INDEX backwards") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0\nINDEX 00:00:05\nINDEX 00:00:03\n") << "ligne 5 : INDEX 00:00:03 : les index doivent croître";
        // a.bin has sectors 0 to 9, so an index at 10 is the first that falls outside the track.
        QTest::newRow("INDEX past the end") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0\nINDEX 00:00:10\n") << "ligne 2 : piste 1 : INDEX 00:00:10 au-delà de la fin de la piste";
        QTest::newRow("an unknown mode") << QByteArray("CD_DA\nTRACK MODE3\n") << "ligne 2 : mode de piste « MODE3 » inconnu";
        QTest::newRow("an unknown statement") << QByteArray("CD_DA\nTRACK AUDIO\nVOLUME 11\n") << "ligne 3 : « VOLUME » inattendu";
        // The word is quoted shortened with an ellipsis, so a stray 5000-letter word cannot swamp
        // the message.
        QTest::newRow("a long stray word is cut") << QByteArray("CD_DA\n" + QByteArray(5000, 'A') + "\n") << "ligne 2 : « AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA… » inattendu";
        QTest::newRow("an unterminated string") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"a.bin 0\n") << "ligne 3 : chaîne sans guillemet de fin";
        QTest::newRow("an unclosed CD_TEXT") << QByteArray("CD_DA\nCD_TEXT { LANGUAGE 0 { TITLE \"x\" }\n") << "ligne 3 : fin du fichier inattendue";
        QTest::newRow("a CD-Text item with no value") << QByteArray("CD_DA\nCD_TEXT { LANGUAGE 0 { TITLE } }\n") << "ligne 2 : « } » inattendu";
        QTest::newRow("a FIFO") << QByteArray("CD_DA\nTRACK AUDIO\nFIFO \"/tmp/f\" 100\n") << "ligne 3 : FIFO : un tube ne se lit pas comme une image";
        QTest::newRow("audio with sub-channel data") << QByteArray("CD_DA\nTRACK AUDIO RW\n") << "ligne 2 : piste audio avec sous-canal : son et sous-canal mêlés ne se lisent pas";
        QTest::newRow("SWAP on a WAVE file") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"album.wav\" SWAP 0\n") << "ligne 3 : SWAP sur un fichier WAVE : ordre des octets inconnu";
        QTest::newRow("a short CATALOG") << QByteArray("CATALOG \"123\"\nCD_DA\n") << "ligne 1 : CATALOG : 13 chiffres attendus";
        QTest::newRow("an ISRC in lower case") << QByteArray("CD_DA\nTRACK AUDIO\nISRC \"frxxx0000001\"\n") << "ligne 3 : ISRC : 12 lettres majuscules ou chiffres attendus";
        QTest::newRow("standard input") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"-\" 0\n") << "ligne 3 : « - » : l'entrée standard ne se lit pas ici";
        // clang-format on
    }
    void refused()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, reason);
        Lookup lookup;
        try {
            const Toc t = readCdrdaoToc(toc, lookup.function());
            // A toc accepted by mistake is printed as a layout, which shows how the reader
            // understood it.
            QFAIL(qPrintable(QStringLiteral("accepted: ") + describe(t)));
        } catch (const PlatformError& e) {
            QCOMPARE(e.reason(), reason);
        }
    }

    // Through the volume: a big-endian raw file, the same file read with SWAP and a CD-Extra's
    // audio give the disc's samples as they are, and the data track is left out.
    void throughVolume()
    {
        // Declared outside the try block, so the folder is removed after the volume inside it has
        // been destroyed.
        QTemporaryDir dir;
        const QByteArray audio = littleEndianAudio(6);
        // Both files hold the same six sectors, one in each byte order. Track 1 takes sectors 0 to
        // 3 from the big-endian file and track 2 sectors 4 and 5 from the other, so together they
        // give back the whole array.
        QVERIFY(write(dir.filePath(QStringLiteral("be.cdr")), swapped(audio)));
        QVERIFY(write(dir.filePath(QStringLiteral("le.bin")), audio));
        QVERIFY(write(dir.filePath(QStringLiteral("data.iso")), QByteArray(3 * 2048, 'd')));
        QVERIFY(write(dir.filePath(QStringLiteral("disque.toc")),
            "CD_ROM_XA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Essai\" } }\n"
            "TRACK AUDIO\nFILE \"be.cdr\" 0 00:00:04\n"
            "TRACK AUDIO\nFILE \"le.bin\" SWAP 00:00:04\n"
            "TRACK MODE1\nDATAFILE \"data.iso\"\n"));
        try {
            const auto volume
                = DiscVolume::open(QFile::encodeName(dir.filePath(QStringLiteral("disque.toc"))));
            QCOMPARE(volume->label(), QStringLiteral("Essai"));
            // The toc has three tracks; the MODE1 one is not listed.
            QCOMPARE(volume->tracks().size(), size_t(2));
            QCOMPARE(volume->tracks()[1].firstSector, 4);
            QCOMPARE(volume->tracks()[1].sectors, 2);
            // mid(44) drops the WAV header. WAV samples are little-endian, so track 1 matches the
            // array only if its bytes were swapped on reading, and track 2 only if they were not.
            QCOMPARE(wav(*volume, 1).mid(44), audio.left(4 * kBytesPerSector));
            QCOMPARE(wav(*volume, 2).mid(44), audio.mid(4 * kBytesPerSector));
        } catch (const PlatformError& e) {
            QFAIL(qPrintable(e.reason()));
        }
    }

    // Every good toc cut after any byte is read or refused with a reason, never more.
    void everyCut()
    {
        for (const QByteArray* good : kGood) {
            // n runs up to the full size, so the uncut toc is tried as well, and n = 0 tries an
            // empty one.
            for (qsizetype n = 0; n <= good->size(); ++n) {
                Lookup lookup;
                try {
                    const Toc toc = readCdrdaoToc(good->left(n), lookup.function());
                    // A cut may still leave a valid toc, for instance one that ends after a
                    // complete FILE statement. It passes as long as it has a track; any exception
                    // other than PlatformError escapes and fails the test.
                    QVERIFY(!toc.tracks.empty());
                } catch (const PlatformError& e) {
                    QVERIFY(!e.reason().isEmpty());
                }
            }
        }
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTocReader)
#include "test_tocreader.moc"
