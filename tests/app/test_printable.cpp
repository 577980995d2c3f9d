// Outside text on its way to a terminal or a log: nothing in it can steer the terminal or cut
// the line short, and ordinary text, accents and backslashes included, is unchanged.

#include "platform/printable.h"

#include <QtTest>

class TestPrintable : public QObject {
    Q_OBJECT
private slots:
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        // clang-format off
        QTest::newRow("plain, accents, a Windows path") << QStringLiteral("« Pièce » C:\\Musique\\a.bin") << QStringLiteral("« Pièce » C:\\Musique\\a.bin");
        QTest::newRow("an escape sequence") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\\x1b[2Jb");
        QTest::newRow("NUL in a name") << QString(QStringLiteral("a.bin") + QChar(0) + QStringLiteral("x")) << QStringLiteral("a.bin\\0x");
        QTest::newRow("newline, tab, carriage return") << QStringLiteral("a\nb\tc\r") << QStringLiteral("a\\x0ab\\x09c\\x0d");
        QTest::newRow("DEL and a C1 control") << QStringLiteral("a\x7f") + QChar(0x9b) << QStringLiteral("a\\x7f\\x9b");
        // clang-format on
    }
    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(conwav::printable(text), printed);
    }
};

QTEST_GUILESS_MAIN(TestPrintable)
#include "test_printable.moc"
