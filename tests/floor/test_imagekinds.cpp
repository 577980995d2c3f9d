// The kinds of disc image, told once: what names them, and what the desktop is told of them (the
// desktop entry, the metainfo, the MIME package) must agree with the one table.

#include "platform/floor/imagekinds.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

using namespace conwav;

namespace {

// Holds the table of disc image kinds against name lookup, the extension lists and the three
// resource files that announce the types to the desktop. Each resource is read from the source
// tree and its MIME types are gathered into a set, which must equal the set built from the table,
// so a type missing on either side fails. The MIME package is also checked element by element, for
// patterns and comments. A resource that cannot be opened comes back empty, and the tests must
// turn that into a failure themselves.
QByteArray resource(const char* name)
{
    QFile f(QStringLiteral(CONWAV_SOURCE_DIR "/resources/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With oursOnly, a row counts only if it has a mimeComment; a null there leaves its type out of
// what the MIME package must declare.
QSet<QString> tableTypes(bool oursOnly)
{
    QSet<QString> types;
    for (const ImageKindInfo& info : kImageKinds) {
        if (!oursOnly || info.mimeComment)
            types << QString::fromLatin1(info.mimeType);
    }
    return types;
}

} // namespace

class TestImageKinds : public QObject {
    Q_OBJECT
private slots:
    void byName_data();
    void byName();
    void lists();
    void desktopEntry();
    void metainfo();
    void mimePackage();
};

void TestImageKinds::byName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("cue") << u"album.cue"_qs << int(ImageKind::Cue);
    QTest::newRow("toc") << u"album.toc"_qs << int(ImageKind::Toc);
    QTest::newRow("nrg") << u"album.nrg"_qs << int(ImageKind::Nrg);
    QTest::newRow("any case") << u"ALBUM.Cue"_qs << int(ImageKind::Cue);
    QTest::newRow("a path") << u"/home/moi/CD/album.NRG"_qs << int(ImageKind::Nrg);
    QTest::newRow("the data file") << u"album.bin"_qs << int(ImageKind::None);
    // The whole name is the extension here: something must stand before the dot for a kind to be
    // found.
    QTest::newRow("only an extension") << u".cue"_qs << int(ImageKind::None);
    QTest::newRow("no dot") << u"cue"_qs << int(ImageKind::None);
    QTest::newRow("another after it") << u"album.cue.txt"_qs << int(ImageKind::None);
    QTest::newRow("no name") << QString() << int(ImageKind::None);
}

void TestImageKinds::byName()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(imageKindOfName(name)), kind);
}

void TestImageKinds::lists()
{
    QCOMPARE(imageExtensionList(), u".cue, .toc, .nrg"_qs);
    QCOMPARE(imageExtensionList(true), u".cue et .bin, .toc, .nrg"_qs);
}

void TestImageKinds::desktopEntry()
{
    const QByteArray entry = resource("io.github.conwav.Conwav.desktop");
    QVERIFY(!entry.isEmpty());
    QSet<QString> types;
    int lines = 0;
    for (const QByteArray& line : entry.split('\n')) {
        if (!line.startsWith("MimeType="))
            continue;
        ++lines;
        // Skips the nine characters of "MimeType=". A closing semicolon leaves an empty last
        // piece, which must not enter the set.
        for (const QByteArray& type : line.mid(9).split(';')) {
            if (!type.isEmpty())
                types << QString::fromLatin1(type);
        }
    }
    // A second MimeType line would merge unseen into the set, so the lines are counted apart.
    QCOMPARE(lines, 1);
    QCOMPARE(types, tableTypes(false));
}

void TestImageKinds::metainfo()
{
    QXmlStreamReader xml(resource("io.github.conwav.Conwav.metainfo.xml.in"));
    QSet<QString> types;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"mediatype")
            types << xml.readElementText();
    }
    // Also catches a file that could not be read: an empty document is an XML error to the reader.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(types, tableTypes(false));
}

void TestImageKinds::mimePackage()
{
    QXmlStreamReader xml(resource("io.github.conwav.Conwav.mime.xml"));
    QSet<QString> declared;
    // The mime-type element last opened. It outlives the loop pass, since the glob and comment
    // elements that follow are compared with the row of this type.
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"mime-type") {
            type = xml.attributes().value(u"type"_qs).toString();
            declared << type;
            continue;
        }
        if (type.isEmpty())
            continue; // the package's own element
        const ImageKindInfo* info = nullptr;
        for (const ImageKindInfo& k : kImageKinds) {
            if (QString::fromLatin1(k.mimeType) == type)
                info = &k;
        }
        // Stops before the null pointer is used below, and names the declared type that the table
        // lacks.
        QVERIFY2(info, qPrintable(type));
        if (xml.name() == u"glob") {
            QCOMPARE(xml.attributes().value(u"pattern"_qs).toString(),
                u"*."_qs + QString::fromLatin1(info->extension));
        } else if (xml.name() == u"comment") {
            // A comment without xml:lang gives an empty value and so is compared with mimeComment,
            // as is one in any language but French.
            const bool french = xml.attributes().value(u"xml:lang"_qs) == u"fr";
            QCOMPARE(xml.readElementText(),
                QString::fromUtf8(french ? info->mimeCommentFr : info->mimeComment));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Equality works both ways: a type with its own comment must be declared, and one without must
    // not be.
    QCOMPARE(declared, tableTypes(true));
}

QTEST_GUILESS_MAIN(TestImageKinds)
#include "test_imagekinds.moc"
