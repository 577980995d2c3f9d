// The start's reading ahead: what it reads is there once wait() returns, and a failure of it
// reaches the start at wait(), once, as if the start had read it itself.

#include "platform/ui/fontsetup.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTest>

#include <stdexcept>

class TestFontSetup : public QObject {
    Q_OBJECT
private slots:
    void readAhead();
    void failureAtWait();
};

void TestFontSetup::readAhead()
{
    int runs = 0;
    conwav::ui::FontSetup fonts([&runs] { ++runs; });
    fonts.wait();
    QCOMPARE(runs, 1);
    fonts.wait();
    QCOMPARE(runs, 1);
    // The toolkit's font list, from the configuration read ahead.
    QVERIFY(!QFontDatabase::families().isEmpty());
}

void TestFontSetup::failureAtWait()
{
    conwav::ui::FontSetup fonts([] { throw std::runtime_error("no mounts"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, fonts.wait());
    fonts.wait(); // told once
}

int main(int argc, char** argv)
{
    TestFontSetup test;
    QGuiApplication app(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "test_fontsetup.moc"
