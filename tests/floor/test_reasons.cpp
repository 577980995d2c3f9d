// The reasons' table: every code has a French text and is thrown somewhere; details go in whole.

#include "platform/error.h"
#include "platform/floor/reasons.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>

using namespace conwav;

namespace {

// The program's sources, where each code must be used; the header that declares every code is
// left out.
QString sources(std::initializer_list<const char*> folders
    = { "app", "platform", "extraction", "selection", "listening", "info" })
{
    QString all;
    for (const char* folder : folders) {
        QDirIterator it(QStringLiteral(CONWAV_SOURCE_DIR "/") + QString::fromLatin1(folder),
            { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral("/platform/floor/reasons.h")))
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
    }
    return all;
}

} // namespace

class TestReasons : public QObject {
    Q_OBJECT
private slots:
    void everyCode();
    void frenchOnly_data();
    void frenchOnly();
    void thrownAsCodes();
    void details_data();
    void details();
    void saidOfWhere();
    void systemReasons();
};

// Words that give away an English text; none is a French word. Words in capitals are the
// keywords of the formats read (FILE, TRACK, INDEX), the same in every language.
bool hasEnglish(const QString& text, QString* word)
{
    static const QRegularExpression english(
        QStringLiteral(
            "\\b(the|not|cannot|can't|no|of|is|are|failed|file|folder|error|read|write|missing|"
            "invalid|too|bytes|than|larger|open|such|device|track|line|sector|disc|sound|unknown|"
            "out|range|nothing|with|without|outside|there|this|could|must|only|chunk)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = english.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured(1);
        if (found != found.toUpper()) {
            *word = found;
            return true;
        }
    }
    return false;
}

// A French text: once its places (%1) and what it quotes are set aside, an accented letter or
// one of the commonest French words; or nothing but places and punctuation ("« %1 » : %2").
bool isFrench(const QString& text)
{
    QString words = text;
    words.remove(QRegularExpression(QStringLiteral("%\\d|«[^»]*»|\\b[A-Z0-9!]{2,}\\b")));
    if (!words.contains(QRegularExpression(QStringLiteral("[a-z]{2,}"))))
        return true;
    static const QRegularExpression french(
        QStringLiteral("[àâçéèêëîïôûùüÿœ]|\\b(le|la|les|l'|de|du|des|d'|un|une|pas|n'|ne|est|sans|"
                       "aucun|aucune|plus|ce|en|au|aux|ni|par|sur|dans|trop|hors|seul|ses|sa|son|"
                       "impossible|avant|tout|temps|image|fichier|piste|ligne|nombre|attendus?|"
                       "inconnue?|inattendue?|"
                       "octets|voies|secteurs?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return french.match(words).hasMatch();
}

void TestReasons::everyCode()
{
    const QString code = sources();
    QVERIFY(!code.isEmpty());
    // Every code that fails is listed at once.
    QStringList wrong;
    int index = 0;
    for (const ReasonEntry& e : reasonTable()) {
        const QString name = QString::fromLatin1(e.name);
        const QString text = QString::fromUtf8(e.text);
        QVERIFY2(int(e.code) == index++, qPrintable(name));
        QString word;
        if (text.trimmed().isEmpty())
            wrong << name + QStringLiteral(": no text");
        else if (hasEnglish(text, &word))
            wrong << name + QStringLiteral(": ") + text + QStringLiteral(" (") + word + u')';
        else if (!isFrench(text))
            wrong << name + QStringLiteral(" is not French: ") + text;
        if (!code.contains(QStringLiteral("Reason::") + name))
            wrong << name + QStringLiteral(" is never used");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QVERIFY(index > 0);
}

// The check itself tells an English text from a French one.
void TestReasons::frenchOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("french");
    // clang-format off
    QTest::newRow("English") << QStringLiteral("no file %1 on the disc") << false;
    QTest::newRow("English, one word") << QStringLiteral("resampler") << false;
    QTest::newRow("English with a system's reason") << QStringLiteral("read: %1") << false;
    QTest::newRow("French") << QStringLiteral("pas de fichier %1 sur le disque") << true;
    QTest::newRow("French with keywords") << QStringLiteral("INDEX %1 après INDEX %2") << true;
    QTest::newRow("places and punctuation") << QStringLiteral("« %1 » : %2") << true;
    // clang-format on
}

void TestReasons::frenchOnly()
{
    QFETCH(QString, text);
    QFETCH(bool, french);
    QString word;
    QCOMPARE(!hasEnglish(text, &word) && isFrench(text), french);
}

// Every failure the program's code makes is a code of the table: PlatformError is never given
// a text of its own, and the readers' refusals take a code too.
void TestReasons::thrownAsCodes()
{
    const QString text = QStringLiteral("((QStringLiteral|QString|QLatin1String)\\b|u?\"|tr\\()");
    const struct {
        QString code;
        QRegularExpression made;
    } looks[] = {
        { sources(), QRegularExpression(QStringLiteral("\\bPlatformError\\(\\s*") + text) },
        // The platform's own helpers that refuse (the readers' refuse(), a copy's fail()).
        { sources({ "platform" }),
            QRegularExpression(
                QStringLiteral("\\b(refuseLine|refuse|fail|failed)\\(\\s*([^;(){}]*,\\s*)?")
                + text) },
    };
    for (const auto& look : looks) {
        QVERIFY(look.made.isValid());
        for (auto it = look.made.globalMatch(look.code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QFAIL(qPrintable(QStringLiteral("a failure made from a text: ")
                + look.code.mid(m.capturedStart(), 100).simplified()));
        }
    }
    QVERIFY(sources().contains(QStringLiteral("throw PlatformError(Reason::")));
}

void TestReasons::details_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("one detail") << int(Reason::NoSuchFile) << QStringList { QStringLiteral("E:\\Piste01.wav") } << QStringLiteral("« E:\\Piste01.wav » n'existe pas");
    QTest::newRow("two details in order") << int(Reason::CannotReadFolder) << QStringList { QStringLiteral("E:\\Mono"), QStringLiteral("pas de disque") } << QStringLiteral("impossible de lire le dossier « E:\\Mono » : pas de disque");
    QTest::newRow("a detail holding a place") << int(Reason::CannotReadFile) << QStringList { QStringLiteral("/a/%2 et %1"), QStringLiteral("x") } << QStringLiteral("/a/%2 et %1 : x");
    QTest::newRow("a detail missing") << int(Reason::CannotReadFile) << QStringList { QStringLiteral("/a") } << QStringLiteral("/a : %2");
    // clang-format on
}

void TestReasons::details()
{
    QFETCH(int, code);
    QFETCH(QStringList, details);
    QFETCH(QString, expected);
    QCOMPARE(reasonText(Reason(code), details), expected);
    const PlatformError e(Reason(code), details);
    QCOMPARE(e.code(), Reason(code));
    QCOMPARE(e.details(), details);
    QCOMPARE(e.reason(), expected);
    QCOMPARE(QString::fromStdString(e.what()), expected);
}

// A reader's refusal said of its line, then of its sheet: the text grows outward, the code
// stays the refusal's own.
void TestReasons::saidOfWhere()
{
    const PlatformError refusal(Reason::TrackFollows, { QStringLiteral("3"), QStringLiteral("1") });
    const PlatformError atLine(Reason::AtLine, { QStringLiteral("7") }, refusal);
    const PlatformError inSheet(Reason::InFile, { QStringLiteral("album.cue") }, atLine);
    QCOMPARE(
        inSheet.reason(), QStringLiteral("« album.cue » : ligne 7 : la piste 3 suit la piste 1"));
    QCOMPARE(inSheet.code(), Reason::TrackFollows);
    QCOMPARE(inSheet.details(),
        QStringList({ QStringLiteral("album.cue"), QStringLiteral("7"), QStringLiteral("3"),
            QStringLiteral("1") }));
}

void TestReasons::systemReasons()
{
    QCOMPARE(systemReasonText(ENOENT), QStringLiteral("n'existe pas"));
    QCOMPARE(systemReasonText(EACCES), QStringLiteral("pas de droit de lecture"));
    QCOMPARE(systemReasonText(ENOMEDIUM), QStringLiteral("pas de disque"));
    QVERIFY(systemReasonText(EXDEV).startsWith(QStringLiteral("erreur système (")));
}

QTEST_GUILESS_MAIN(TestReasons)
#include "test_reasons.moc"
