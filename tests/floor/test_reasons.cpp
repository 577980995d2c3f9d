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
QString sources()
{
    QString all;
    for (const char* folder :
        { "app", "platform", "extraction", "selection", "listening", "info" }) {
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
    void details_data();
    void details();
    void systemReasons();
};

void TestReasons::everyCode()
{
    const QString code = sources();
    QVERIFY(!code.isEmpty());
    // Words that give away an English text; none is a French word.
    static const QRegularExpression english(
        QStringLiteral(
            "\\b(the|not|cannot|can't|no|of|is|failed|file|folder|error|read|write|missing|invalid|"
            "too|bytes|than|larger|open|such|device|track|line)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int index = 0;
    for (const ReasonEntry& e : reasonTable()) {
        const QString name = QString::fromLatin1(e.name);
        const QString text = QString::fromUtf8(e.text);
        QVERIFY2(int(e.code) == index++, qPrintable(name));
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(name));
        QVERIFY2(!english.match(text).hasMatch(), qPrintable(name + QStringLiteral(": ") + text));
        QVERIFY2(code.contains(QStringLiteral("Reason::") + name),
            qPrintable(name + QStringLiteral(" is never used")));
    }
    QVERIFY(index > 0);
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
    QCOMPARE(e.code(), std::optional<Reason>(Reason(code)));
    QCOMPARE(e.details(), details);
    QCOMPARE(e.reason(), expected);
    QCOMPARE(QString::fromStdString(e.what()), expected);
}

void TestReasons::systemReasons()
{
    QCOMPARE(systemReasonText(ENOENT), QStringLiteral("n'existe pas"));
    QCOMPARE(systemReasonText(EACCES), QStringLiteral("pas de droit de lecture"));
    QCOMPARE(systemReasonText(ENOMEDIUM), QStringLiteral("pas de disque"));
    QVERIFY(systemReasonText(EXDEV).startsWith(QStringLiteral("erreur système (")));
    QVERIFY(!PlatformError(QStringLiteral("texte")).code());
}

QTEST_GUILESS_MAIN(TestReasons)
#include "test_reasons.moc"
