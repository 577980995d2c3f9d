#include "app/form1.h"

#include <QtTest>

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void builds();
};

void TestForm1::builds()
{
    conwav::Form1 form({});
    QCOMPARE(form.lecteur, QStringLiteral("E:"));
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
