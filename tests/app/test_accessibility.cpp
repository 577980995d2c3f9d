#include "app/form1.h"
#include "app/messages.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/progressbar.h"

#include <QAccessible>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace conwav;

namespace {

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<Form1> form;

    Window()
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("album"));
        files::DriveTable drives;
        drives.map(u'C', QFile::encodeName(dir.path()));
        drives.map(u'E', QFile::encodeName(dir.filePath(QStringLiteral("album"))),
            QStringLiteral("album"));
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            drives, QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        p.screenPixels = QSize(1920, 1080);
        p.endProgram = [] {
        };
        form = std::make_unique<Form1>(p);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    QAccessibleInterface* of(const char* name) const
    {
        QWidget* w = form->findChild<QWidget*>(QLatin1String(name));
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void namesAndValues_data();
    void namesAndValues();
    void everyControlHasAName();
    void progressAsPercentage();
};

void TestAccessibility::namesAndValues_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("value");
    // clang-format off
    QTest::newRow("channels") << "Combo1" << "Canaux" << int(QAccessible::ComboBox) << "Mono";
    QTest::newRow("sample size") << "Combo2" << "Taille des échantillons" << int(QAccessible::ComboBox) << "8 bits";
    QTest::newRow("sample rate") << "Combo3" << "Fréquence d'échantillonnage" << int(QAccessible::ComboBox) << "11025 Hz";
    QTest::newRow("drives") << "Drive1" << "Lecteurs" << int(QAccessible::ComboBox) << "c:";
    QTest::newRow("tracks") << "File1" << "Pistes du disque" << int(QAccessible::List) << "";
    QTest::newRow("selection") << "List1" << "Pistes sélectionnées" << int(QAccessible::List) << "";
    QTest::newRow("progress") << "ProgressBar1" << "Progression" << int(QAccessible::ProgressBar) << "0 %";
    QTest::newRow("status line") << "Text1" << "Ligne d'état" << int(QAccessible::EditableText) << "";
    QTest::newRow("convert") << "Command6" << "Convertir" << int(QAccessible::Button) << "";
    // clang-format on
}

void TestAccessibility::namesAndValues()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, value);
    Window w;
    QAccessibleInterface* iface = w.of(control.toLatin1().constData());
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Value), value);
    // A combo box's value is also its text, which is what a client of the bus reads.
    if (role == QAccessible::ComboBox) {
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, -1), value);
    }
}

// Walks the window's accessible tree as a screen reader does: every visible control that is not
// a mere part of another one has a name.
void TestAccessibility::everyControlHasAName()
{
    Window w;
    w.form->Command3->setEnabled(true);
    QStringList unnamed;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child || child->state().invisible)
                continue;
            const QAccessible::Role role = child->role();
            const bool part = role == QAccessible::ScrollBar || role == QAccessible::Grouping
                || role == QAccessible::Client || role == QAccessible::ListItem;
            if (!part && child->text(QAccessible::Name).isEmpty())
                unnamed.append(
                    child->object() ? child->object()->objectName() : QString::number(int(role)));
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(w.form.get()));
    QCOMPARE(unnamed, QStringList());
}

void TestAccessibility::progressAsPercentage()
{
    Window w;
    QAccessibleInterface* bar = w.of("ProgressBar1");
    QVERIFY(bar->valueInterface());
    QCOMPARE(bar->childCount(), 0);
    w.form->ProgressBar1->setValue(50);
    QCOMPARE(bar->valueInterface()->currentValue().toInt(), 50);
    QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("50 %"));
    w.form->ProgressBar1->setValue(w.form->ProgressBar1->Max());
    QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("100 %"));
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
