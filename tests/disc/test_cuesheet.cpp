// The cue sheet reader on its own: sheets as rippers lay them out, each with its track table,
// and broken sheets, each refused with its reason. The data files are only sizes here, given by
// a fake lookup; reading their bytes is the disc volume's test.

#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QTest>

using namespace conwav;
using namespace conwav::disc;

namespace {

constexpr qint64 kSector = 2352;

// "a.bin=20;b.wav=2400b": sizes in sectors of 2352 bytes, or in bytes with a "b" suffix.
DataFileLookup sizes(const QByteArray& table, QList<QByteArray>* asked = nullptr)
{
    return [table, asked](const DataFile& file) -> qint64 {
        if (asked)
            asked->append(file.name);
        for (const QByteArray& entry : table.split(';')) {
            const qsizetype eq = entry.lastIndexOf('=');
            if (eq < 0 || entry.left(eq) != file.name)
                continue;
            QByteArray size = entry.mid(eq + 1);
            if (size.endsWith('b'))
                return size.chopped(1).toLongLong();
            return size.toLongLong() * kSector;
        }
        throw PlatformError(Reason::NotInSheetFolder, { QString::fromUtf8(file.name) });
    };
}

// One line per track: "02 audio 20+10 pregap 2: 1@0+23520 -@+4704" (file@offset+bytes, silence
// as -@+bytes), then "lead-out N".
QString describe(const Toc& toc)
{
    QStringList lines;
    for (const TocTrack& t : toc.tracks) {
        QString line = QStringLiteral("%1 %2 %3+%4 pregap %5")
                           .arg(t.number, 2, 10, QLatin1Char('0'))
                           .arg(t.audio ? QStringLiteral("audio") : QStringLiteral("data"))
                           .arg(t.start)
                           .arg(t.sectors)
                           .arg(t.pregap);
        if (t.audio)
            line += u':';
        for (const Run& r : t.runs) {
            line += r.file < 0 ? QStringLiteral(" -@+%1").arg(r.bytes)
                               : QStringLiteral(" %1@%2+%3").arg(r.file).arg(r.offset).arg(r.bytes);
        }
        lines << line;
    }
    lines << QStringLiteral("lead-out %1").arg(toc.leadOut);
    return lines.join(u'\n');
}

// The sheet's text in UTF-16 with its byte order mark, as some Windows programs save it.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

QByteArray manyTracks(int count)
{
    QByteArray sheet = "FILE \"big.bin\" BINARY\n";
    for (int i = 1; i <= count; ++i)
        sheet += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 %2:00:00\n")
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .arg(i - 1, 2, 10, QLatin1Char('0'))
                     .toLatin1();
    return sheet;
}

} // namespace

class TestCueSheet : public QObject {
    Q_OBJECT

    // The good sheets, each with its files and what it gives.
    static void goodSheets()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QByteArray>("files");
        QTest::addColumn<QString>("tracks");
        QTest::addColumn<QString>("title");

        // clang-format off
        QTest::newRow("one file, two audio tracks and a data track")
            << QByteArray("FILE \"a.bin\" BINARY\n"
                          "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n"
                          "  TRACK 03 MODE1/2352\n    INDEX 01 00:00:23\n")
            << QByteArray("a.bin=25")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+47040\n"
                              "02 audio 20+3 pregap 0: 0@47040+7056\n"
                              "03 data 23+2 pregap 0\nlead-out 25")
            << QString();
        QTest::newRow("INDEX 00 in one file: the pregap is played with the track before")
            << QByteArray("FILE \"a.bin\" BINARY\n"
                          "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nINDEX 00 00:00:18\nINDEX 01 00:00:20\nINDEX 02 00:00:25\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+47040\n"
                              "02 audio 20+10 pregap 2: 0@47040+23520\nlead-out 30")
            << QString();
        QTest::newRow("PREGAP is silence that moves every later start")
            << QByteArray("FILE \"a.bin\" BINARY\n"
                          "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nPREGAP 00:00:02\nINDEX 01 00:00:20\n"
                          "TRACK 03 AUDIO\nINDEX 01 00:00:25\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+22 pregap 0: 0@0+47040 -@+4704\n"
                              "02 audio 22+5 pregap 2: 0@47040+11760\n"
                              "03 audio 27+5 pregap 0: 0@58800+11760\nlead-out 32")
            << QString();
        QTest::newRow("POSTGAP is silence after the track's data")
            << QByteArray("FILE \"a.bin\" BINARY\n"
                          "TRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:01\n"
                          "TRACK 02 AUDIO\nINDEX 01 00:00:20\nPOSTGAP 00:00:03\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+21 pregap 0: 0@0+47040 -@+2352\n"
                              "02 audio 21+13 pregap 0: 0@47040+23520 -@+7056\nlead-out 34")
            << QString();
        QTest::newRow("a hidden first track before INDEX 01 of track 1")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"
                          "INDEX 01 00:00:05\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 5+25 pregap 5: 0@11760+58800\nlead-out 30")
            << QString();
        QTest::newRow("one file per track, the next pregap at the end of the file before")
            << QByteArray("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 00 00:00:18\n"
                          "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
                          "  TRACK 03 AUDIO\n    INDEX 00 00:00:09\n"
                          "FILE \"03.wav\" WAVE\n    INDEX 01 00:00:00\n")
            << QByteArray("01.wav=20;02.wav=10;03.wav=5")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+47040\n"
                              "02 audio 20+10 pregap 2: 1@0+23520\n"
                              "03 audio 30+5 pregap 1: 2@0+11760\nlead-out 35")
            << QString();
        QTest::newRow("one file per track, each pregap at the start of its own file")
            << QByteArray("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                          "    INDEX 01 00:00:02\n"
                          "FILE \"03.flac\" FLAC\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n")
            << QByteArray("01.wav=18;02.wav=12;03.flac=5")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+42336 1@0+4704\n"
                              "02 audio 20+10 pregap 2: 1@4704+23520\n"
                              "03 audio 30+5 pregap 0: 2@0+11760\nlead-out 35")
            << QString();
        QTest::newRow("the same FILE named again for every track")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"a.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n"
                          "FILE \"a.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:20\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+10 pregap 0: 0@0+23520\n"
                              "02 audio 10+10 pregap 0: 0@23520+23520\n"
                              "03 audio 20+10 pregap 0: 0@47040+23520\nlead-out 30")
            << QString();
        QTest::newRow("a data track of 2048-byte sectors places the audio after it")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nINDEX 01 00:00:10\n")
            << QByteArray("a.bin=67520b") // 10 * 2048 + 20 * 2352
            << QStringLiteral("01 data 0+10 pregap 0\n02 audio 10+20 pregap 0: 0@20480+47040\n"
                              "lead-out 30")
            << QString();
        QTest::newRow("CD-Extra: the audio stops 11400 sectors before the second session")
            << QByteArray("REM SESSION 01\nFILE \"a.bin\" BINARY\nTRACK 01 AUDIO\n"
                          "INDEX 01 00:00:00\nREM SESSION 02\nTRACK 02 MODE2/2352\n"
                          "INDEX 01 00:00:20\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+47040\n02 data 11420+10 pregap 0\n"
                              "lead-out 11430")
            << QString();
        QTest::newRow("a last partial sector reads as silence")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")
            << QByteArray("a.bin=2400b")
            << QStringLiteral("01 audio 0+2 pregap 0: 0@0+2400 -@+2304\nlead-out 2")
            << QString();
        QTest::newRow("TITLE, PERFORMER, CATALOG, REM, FLAGS, ISRC; CRLF and a BOM")
            << QByteArray("\xEF\xBB\xBFREM GENRE Jazz\r\nCATALOG 0724384960650\r\n"
                          "PERFORMER \"Les Musiciens\"\r\nTITLE \"Été indien\"\r\n"
                          "FILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE \"Un\"\r\n"
                          "    FLAGS DCP\r\n    ISRC FRZ039800212\r\n    SONGWRITER \"X\"\r\n"
                          "    INDEX 01 00:00:00\r\n")
            << QByteArray("a.bin=5")
            << QStringLiteral("01 audio 0+5 pregap 0: 0@0+11760\nlead-out 5")
            << QStringLiteral("Été indien");
        QTest::newRow("CR-only lines, an LF among them and no end at the last line")
            << QByteArray("TITLE \"Mac\"\rFILE \"a.bin\" BINARY\r\rTRACK 01 AUDIO\n"
                          "INDEX 01 00:00:00\r\nTRACK 02 AUDIO\rINDEX 01 00:00:02")
            << QByteArray("a.bin=5")
            << QStringLiteral("01 audio 0+2 pregap 0: 0@0+4704\n02 audio 2+3 pregap 0: 0@4704+7056\n"
                              "lead-out 5")
            << QStringLiteral("Mac");
        QTest::newRow("Windows-1252 text and an unquoted FILE name with blanks")
            << QByteArray("TITLE \"Caf\xE9 \x96 Th\xE9\xE2tre\"\nfile mon disque.bin binary\n"
                          "track 01 audio\nindex 01 00:00:00\n")
            << QByteArray("mon disque.bin=5")
            << QStringLiteral("01 audio 0+5 pregap 0: 0@0+11760\nlead-out 5")
            << QStringLiteral("Café – Théâtre");
        // clang-format on
    }

    // Sheets as other programs write them beside the format: UTF-16, data tracks they did not
    // read, one file named again for every track.
    static void worldSheets()
    {
        const QString oneTrack = QStringLiteral("TITLE \"Été indien\"\r\nFILE \"a.bin\" BINARY\r\n"
                                                "TRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
        // clang-format off
        QTest::newRow("UTF-16, little endian") << utf16(oneTrack, false) << QByteArray("a.bin=5")
            << QStringLiteral("01 audio 0+5 pregap 0: 0@0+11760\nlead-out 5")
            << QStringLiteral("Été indien");
        QTest::newRow("UTF-16, big endian, a FILE name beyond Latin-1")
            << utf16(QStringLiteral("FILE \"Ωmega.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"), true)
            << QByteArray("\xCE\xA9mega.wav=5")
            << QStringLiteral("01 audio 0+5 pregap 0: 0@0+11760\nlead-out 5") << QString();
        QTest::newRow("an unknown mode at the end stops the audio at its INDEX")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nINDEX 01 00:00:10\nISRC FRZ039800212\n"
                          "TRACK 03 MODEx/2xxx\nISRC XX0000000000\nPOSTGAP 00:00:02\nINDEX 00 00:00:20\nINDEX 01 00:00:22\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+10 pregap 0: 0@0+23520\n02 audio 10+10 pregap 0: 0@23520+23520\n"
                              "lead-out 20")
            << QString();
        QTest::newRow("an unknown mode past the end of the last file: the audio runs to its end")
            << QByteArray("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 00 00:00:18\n"
                          "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
                          "  TRACK 03 MODEx/2xxx\n    TITLE \"Data Track\"\n    INDEX 00 10:00:00\n")
            << QByteArray("01.wav=20;02.wav=10")
            << QStringLiteral("01 audio 0+20 pregap 0: 0@0+47040\n"
                              "02 audio 20+10 pregap 2: 1@0+23520\nlead-out 30")
            << QString();
        QTest::newRow("an unknown mode in a file that is not there")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"absent.bin\" BINARY\nTRACK 02 MODEx/2xxx\nINDEX 01 00:00:00\n"
                          "FILE \"absent2.bin\" BINARY\nTRACK 03 VIDEO\n")
            << QByteArray("a.bin=30")
            << QStringLiteral("01 audio 0+30 pregap 0: 0@0+70560\nlead-out 30") << QString();
        QTest::newRow("the same FILE named again from its start is the file again")
            << QByteArray("FILE \"track.flac\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"track.flac\" FLAC\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"track.flac\" FLAC\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:02\n"
                          "FILE \"track.flac\" FLAC\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n")
            << QByteArray("track.flac=10")
            << QStringLiteral("01 audio 0+10 pregap 0: 0@0+23520\n"
                              "02 audio 10+12 pregap 0: 0@0+23520 0@0+4704\n"
                              "03 audio 22+8 pregap 2: 0@4704+18816\n04 audio 30+10 pregap 0: 0@0+23520\n"
                              "lead-out 40")
            << QString();
        // clang-format on
    }

private slots:
    void layouts_data()
    {
        goodSheets();
        worldSheets();
    }

    void layouts()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, files);
        QFETCH(QString, tracks);
        QFETCH(QString, title);
        const Toc toc = readCueSheet(sheet, sizes(files));
        QCOMPARE(describe(toc), tracks);
        QCOMPARE(toc.title, title);
    }

    void discTexts()
    {
        QByteArray sheet = "CATALOG 0724384960650\nPERFORMER Les Musiciens\nFILE a.bin MOTOROLA\n"
                           "TRACK 01 AUDIO\nISRC FRZ039800212\nINDEX 01 00:00:00\n";
        const Toc toc = readCueSheet(sheet, sizes("a.bin=1"));
        QCOMPARE(toc.catalog, QStringLiteral("0724384960650"));
        QCOMPARE(toc.performer, QStringLiteral("Les Musiciens"));
        QCOMPARE(toc.tracks[0].isrc, QStringLiteral("FRZ039800212"));
        QCOMPARE(toc.files.size(), size_t(1));
        QCOMPARE(toc.files[0].encoding, DataEncoding::Big);
        QCOMPARE(toc.files[0].bytes, kSector);
    }

    // Each file is asked for once, in the sheet's order, as the sheet spells it.
    void lookupOncePerFile()
    {
        QList<QByteArray> asked;
        readCueSheet("FILE \"Album\\Piste 1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                     "FILE \"Album\\Piste 1.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n"
                     "FILE \"b.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
            sizes("Album\\Piste 1.wav=2;b.wav=1", &asked));
        QCOMPARE(asked, (QList<QByteArray> { "Album\\Piste 1.wav", "b.wav" }));
    }

    // A sheet is UTF-8 only when every byte sequence is; else its texts are Windows-1252.
    void encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("ASCII") << QByteArray("Piste 1") << true << QStringLiteral("Piste 1");
        QTest::newRow("two, three and four bytes") << QByteArray("\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB5") << true
            << QStringLiteral("\u00E9\u2013\U0001F3B5");
        QTest::newRow("Latin-1 e acute") << QByteArray("Caf\xE9") << false << QStringLiteral("Caf\u00E9");
        QTest::newRow("Windows-1252 quotes and euro") << QByteArray("\x93x\x94 \x80") << false
            << QStringLiteral("\u201Cx\u201D \u20AC");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false << QStringLiteral("\u00C0\u00AF");
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false
            << QStringLiteral("\u00E0\u20AC\u00AF");
        QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << false
            << QStringLiteral("\u00ED\u00A0\u20AC");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false
            << QStringLiteral("\u00F4\u0090\u20AC\u20AC");
        QTest::newRow("cut short") << QByteArray("\xE2\x80") << false << QStringLiteral("\u00E2\u20AC");
        // clang-format on
    }

    void encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(QString, text);
        QCOMPARE(isUtf8(bytes), utf8);
        QCOMPARE(decodeSheetText(bytes), text);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("reason");
        const QByteArray file = "FILE \"a.bin\" BINARY\n";
        const QByteArray one = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
        // clang-format off
        QTest::newRow("more than 99 tracks") << manyTracks(100)
            << QStringLiteral("ligne 200 : plus de 99 pistes");
        QTest::newRow("negative INDEX") << file + "TRACK 01 AUDIO\nINDEX 01 -00:00:01\n"
            << QStringLiteral("ligne 3 : temps « -00:00:01 » illisible (mm:ss:tt attendu)");
        QTest::newRow("huge INDEX") << file + "TRACK 01 AUDIO\nINDEX 01 4294967296:00:00\n"
            << QStringLiteral("ligne 3 : temps « 4294967296:00:00 » illisible (mm:ss:tt attendu)");
        QTest::newRow("100 minutes") << file + "TRACK 01 AUDIO\nINDEX 01 100:00:00\n"
            << QStringLiteral("ligne 3 : temps « 100:00:00 » : un disque dure moins de 100 minutes");
        QTest::newRow("60 seconds") << file + "TRACK 01 AUDIO\nINDEX 01 00:60:00\n"
            << QStringLiteral("ligne 3 : temps « 00:60:00 » : les secondes vont de 00 à 59");
        QTest::newRow("75 frames") << file + "TRACK 01 AUDIO\nINDEX 01 00:00:75\n"
            << QStringLiteral("ligne 3 : temps « 00:00:75 » : les trames vont de 00 à 74");
        QTest::newRow("tracks overlap") << file + one + "TRACK 02 AUDIO\nINDEX 01 00:00:10\n"
                                            "TRACK 03 AUDIO\nINDEX 01 00:00:05\n"
            << QStringLiteral("ligne 7 : INDEX 1 de la piste 3 avant l'INDEX qui le précède");
        QTest::newRow("two tracks at the same place") << file + one + "TRACK 02 AUDIO\nINDEX 01 00:00:00\n"
            << QStringLiteral("ligne 2 : la piste 1 n'a aucune durée");
        QTest::newRow("the last track at the end of its file") << file + one
                + "TRACK 02 AUDIO\nINDEX 01 00:00:30\n"
            << QStringLiteral("ligne 4 : la piste 2 n'a aucune durée");
        QTest::newRow("INDEX past the end of the file") << file + one
                + "TRACK 02 AUDIO\nINDEX 01 00:00:31\n"
            << QStringLiteral("ligne 5 : INDEX au-delà de la fin de « a.bin »");
        QTest::newRow("a track without INDEX 01") << file + "TRACK 01 AUDIO\nINDEX 00 00:00:00\n"
                + "TRACK 02 AUDIO\nINDEX 01 00:00:05\n"
            << QStringLiteral("ligne 2 : la piste 1 n'a pas d'INDEX 01");
        QTest::newRow("the last track without INDEX") << file + one + "TRACK 02 AUDIO\n"
            << QStringLiteral("ligne 4 : la piste 2 n'a pas d'INDEX 01");
        QTest::newRow("INDEX 02 before INDEX 01") << file + "TRACK 01 AUDIO\nINDEX 02 00:00:00\n"
            << QStringLiteral("ligne 3 : INDEX 2 avant INDEX 01");
        QTest::newRow("tracks not in order") << file + one + "TRACK 03 AUDIO\nINDEX 01 00:00:05\n"
            << QStringLiteral("ligne 4 : la piste 3 suit la piste 1");
        QTest::newRow("track 00") << file + "TRACK 00 AUDIO\nINDEX 01 00:00:00\n"
            << QStringLiteral("ligne 2 : numéro de piste « 00 » hors de 01 à 99");
        QTest::newRow("no FILE") << one << QStringLiteral("ligne 1 : TRACK avant tout FILE");
        QTest::newRow("no TRACK") << file << QStringLiteral("la feuille ne donne aucune piste (TRACK)");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("la feuille ne nomme aucun fichier (FILE)");
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x13 FILE\x01\x02 garbage\n\xfe", 21)
            << QStringLiteral("la feuille ne nomme aucun fichier (FILE)");
        QTest::newRow("unknown file type") << "FILE \"a.mp3\" MP3\n" + one
            << QStringLiteral("ligne 1 : fichier de type « MP3 » : seuls BINARY, MOTOROLA, WAVE et FLAC sont lus");
        QTest::newRow("unknown track mode") << file + "TRACK 01 VIDEO\nINDEX 01 00:00:00\n"
            << QStringLiteral("ligne 2 : piste 1 de mode « VIDEO », inconnu");
        QTest::newRow("audio after a track of unknown mode") << file + one
                + "TRACK 02 MODEx/2xxx\nINDEX 01 00:00:10\nTRACK 03 AUDIO\nINDEX 01 00:00:20\n"
            << QStringLiteral("ligne 4 : piste 2 de mode « MODEx/2xxx », inconnu");
        QTest::newRow("an audio track in a file that is not there") << file + one
                + "FILE \"absent.bin\" BINARY\nTRACK 02 MODEx/2xxx\nTRACK 03 AUDIO\n"
            << QStringLiteral("« absent.bin » est introuvable dans le dossier de la feuille");
        QTest::newRow("UTF-16 over 1 MiB once decoded")
            << utf16(QString(400000, QChar(0x20AC)), false)
            << QStringLiteral("la feuille dépasse 1048576 octets une fois décodée de l'UTF-16");
        QTest::newRow("a missing file") << "FILE \"b.bin\" BINARY\n" + one
            << QStringLiteral("« b.bin » est introuvable dans le dossier de la feuille");
        QTest::newRow("PREGAP after INDEX") << file + one + "PREGAP 00:00:02\n"
            << QStringLiteral("ligne 4 : PREGAP après un INDEX de la piste 1");
        QTest::newRow("more than 1 MiB") << file + one + QByteArray(1 << 20, ' ')
            << QStringLiteral("la feuille dépasse 1048576 octets");
        QTest::newRow("a file as long as two discs") << "FILE \"big.bin\" BINARY\n" + one
            << QStringLiteral("ligne 3 : « big.bin » dépasse la durée d'un disque (99:59:74)");
        // clang-format on
    }

    void refused()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, reason);
        try {
            readCueSheet(sheet, sizes("a.bin=30;big.bin=900000"));
            QFAIL("the sheet was read");
        } catch (const PlatformError& e) {
            QCOMPARE(e.reason(), reason);
        }
    }

    // Every good sheet cut after each of its lines is read whole or refused: never a crash, and
    // never a track fewer than the sheet's TRACK lines.
    void cutAtEveryLine_data() { goodSheets(); }

    void cutAtEveryLine()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, files);
        for (qsizetype at = sheet.indexOf('\n'); at >= 0; at = sheet.indexOf('\n', at + 1)) {
            const QByteArray cut = sheet.left(at + 1);
            try {
                const Toc toc = readCueSheet(cut, sizes(files));
                QCOMPARE(qsizetype(toc.tracks.size()), cut.toUpper().count("TRACK "));
            } catch (const PlatformError& e) {
                QVERIFY(!e.reason().isEmpty());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCueSheet)
#include "test_cuesheet.moc"
