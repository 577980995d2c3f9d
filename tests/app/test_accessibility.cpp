#include "app/form1.h"
#include "app/messages.h"
#include "info/form2.h"
#include "info/form3.h"
#include "platform/files/filesystem.h"
#include "platform/ui/announcer.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/listbox.h"
#include "platform/ui/progressbar.h"
#include "platform/volumes/machinevolume.h"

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
        QDir(dir.path()).mkpath(QStringLiteral("album/Mono/8Bit/11025Hz"));
        write(QStringLiteral("album/Piste01.cda"), "cda");
        write(QStringLiteral("album/Mono/8Bit/11025Hz/Piste01.wav"), QByteArray(4096, 'w'));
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

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    QAccessibleInterface* of(const char* name) const
    {
        QWidget* w = form->findChild<QWidget*>(QLatin1String(name));
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
};

enum class Action { Estimate, Convert, ListenToNothing, RefusedDrive, AddAndRemove, Type };

} // namespace

Q_DECLARE_METATYPE(Action)

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void namesAndValues_data();
    void namesAndValues();
    void everyControlHasAName();
    void progressAsPercentage();
    void comboItems_data();
    void comboItems();
    void windowsAreFrames();
    void refusedDriveSaysWhy();
    void trackDescriptions_data();
    void trackDescriptions();
    void resultsAnnounced_data();
    void resultsAnnounced();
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

// The items of a combo box, as a screen reader counts and reads them: its first child is the
// list of entries.
void TestAccessibility::comboItems_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("items");
    // clang-format off
    QTest::newRow("channels") << "Combo1" << QStringList { QStringLiteral("Mono"), QStringLiteral("Stéréo") };
    QTest::newRow("sample size") << "Combo2" << QStringList { QStringLiteral("8 bits"), QStringLiteral("16 bits") };
    QTest::newRow("sample rate") << "Combo3" << QStringList { QStringLiteral("11025 Hz"), QStringLiteral("22050 Hz"), QStringLiteral("44100 Hz") };
    QTest::newRow("drives") << "Drive1" << QStringList { QStringLiteral("c:"), QStringLiteral("e: [album]") };
    // clang-format on
}

void TestAccessibility::comboItems()
{
    QFETCH(QString, control);
    QFETCH(QStringList, items);
    Window w;
    QAccessibleInterface* combo = w.of(control.toLatin1().constData());
    QVERIFY(combo->childCount() >= 1);
    QAccessibleInterface* list = combo->child(0);
    QVERIFY(list);
    QCOMPARE(int(list->role()), int(QAccessible::List));
    QCOMPARE(combo->indexOfChild(list), 0);
    QStringList seen;
    for (int i = 0; i < list->childCount(); ++i)
        seen.append(list->child(i)->text(QAccessible::Name));
    QCOMPARE(seen, items);
}

// One progress bar in the whole tree, and the windows are frames.
void TestAccessibility::windowsAreFrames()
{
    Window w;
    // Every widget, shown or not, in the tree or not: a hidden bar would still send its events.
    QStringList bars;
    for (QWidget* widget : w.form->findChildren<QWidget*>()) {
        if (QAccessible::queryAccessibleInterface(widget)->role() == QAccessible::ProgressBar)
            bars.append(widget->objectName());
    }
    QCOMPARE(bars, QStringList { QStringLiteral("ProgressBar1") });
    QAccessibleInterface* main = QAccessible::queryAccessibleInterface(w.form.get());
    QCOMPARE(int(main->role()), int(QAccessible::Window));
    w.form->Command5_Click();
    QVERIFY(w.form->helpWindow());
    QCOMPARE(int(QAccessible::queryAccessibleInterface(w.form->helpWindow())->role()),
        int(QAccessible::Window));
    w.form->Command4_Click();
    QVERIFY(w.form->aboutWindow());
    QCOMPARE(int(QAccessible::queryAccessibleInterface(w.form->aboutWindow())->role()),
        int(QAccessible::Window));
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

void TestAccessibility::resultsAnnounced_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("heard");
    const QString done = msg::ConversionTerminee + QStringLiteral("C:\\Windows\\Temp\\ConWav");
    // clang-format off
    QTest::newRow("estimate") << Action::Estimate << QStringList {
        msg::EvaluationEnCours, msg::TailleAvant + QStringLiteral("0") + msg::TailleApres };
    QTest::newRow("conversion, each track and the end") << Action::Convert << QStringList {
        msg::ConversionDebut, msg::ConversionPiste + QStringLiteral("Piste01.cda"), done };
    QTest::newRow("nothing to listen to") << Action::ListenToNothing << QStringList { msg::Audition, msg::RienAEcouter };
    QTest::newRow("a drive that is gone") << Action::RefusedDrive << QStringList { msg::PeripheriqueIndisponible };
    QTest::newRow("the selection's changes") << Action::AddAndRemove << QStringList {
        QStringLiteral("Piste01.cda ajoutée à la sélection"),
        QStringLiteral("Piste01.cda ajoutée à la sélection"),
        QStringLiteral("Piste01.cda retirée de la sélection") };
    QTest::newRow("typed by the user: already spoken") << Action::Type << QStringList {};
    // clang-format on
}

// Each result goes to the screen reader once, as it reaches the status line.
void TestAccessibility::resultsAnnounced()
{
    QFETCH(Action, action);
    QFETCH(QStringList, heard);
    Window w;
    Form1& f = *w.form;
    const int e = f.Drive1->findText(QStringLiteral("e:"), Qt::MatchStartsWith);
    f.Drive1->setCurrentIndex(e);
    emit f.Drive1->activated(e);
    QCOMPARE(f.File1->count(), 1);
    f.File1->setCurrentRow(0);
    QStringList said;
    ui::Announcer* announcer = f.findChild<ui::Announcer*>();
    QVERIFY(announcer);
    connect(announcer, &ui::Announcer::announced, announcer,
        [&said](const QString& text) { said.append(text); });
    switch (action) {
    case Action::Estimate:
        f.File1_Click();
        said.clear();
        f.Command1_Click();
        break;
    case Action::Convert:
        f.File1_Click();
        said.clear();
        f.Command6_Click();
        break;
    case Action::ListenToNothing:
        f.Command3_Click();
        f.Timer1_Timer();
        break;
    case Action::RefusedDrive:
        QVERIFY(QDir(w.dir.filePath(QStringLiteral("album"))).removeRecursively());
        f.Drive1_Change();
        break;
    case Action::AddAndRemove:
        f.File1_Click();
        f.File1_Click();
        f.List1->setCurrentRow(1);
        f.List1_Click();
        f.List1_Click(); // no current entry left: nothing goes, nothing said
        break;
    case Action::Type:
        f.Text1->setFocus();
        QTest::keyClicks(f.Text1, QStringLiteral("abc"));
        QCOMPARE(f.Text1->toPlainText(), QStringLiteral("abc"));
        break;
    }
    QCOMPARE(said, heard);
    // On the bus: a notification whose name is the last text; Orca speaks it as it is shown.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(announcer->current());
    QCOMPARE(int(iface->role()), int(QAccessible::Notification));
    QCOMPARE(iface->text(QAccessible::Name), heard.isEmpty() ? QString() : heard.last());
}

// The reason a drive is refused is read where a desktop start can show it: the drive's entry.
void TestAccessibility::refusedDriveSaysWhy()
{
    Window w;
    Form1& f = *w.form;
    QVERIFY(QDir(w.dir.filePath(QStringLiteral("album"))).removeRecursively());
    const int e = f.Drive1->findText(QStringLiteral("e:"), Qt::MatchStartsWith);
    f.Drive1->setCurrentIndex(e);
    emit f.Drive1->activated(e);
    QCOMPARE(f.Text1->toPlainText(), msg::PeripheriqueIndisponible);
    const QString tip = f.Drive1->itemData(e, Qt::ToolTipRole).toString();
    QVERIFY2(tip.endsWith(QStringLiteral("n'existe pas")), qPrintable(tip));
    QCOMPARE(f.Drive1->toolTip(), tip);
    QCOMPARE(f.Drive1->itemData(e, Qt::AccessibleDescriptionRole).toString(), tip);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Drive1)->text(QAccessible::Description), tip);
    // Read again once it is back: the reason goes.
    QVERIFY(QDir(w.dir.path()).mkpath(QStringLiteral("album")));
    emit f.Drive1->activated(e);
    QVERIFY(!f.Drive1->toolTip().contains(QStringLiteral("n'existe pas")));
}

// Each track entry tells a screen reader its title, where the disc has one, and its length from
// the table of contents; the names shown stay the tracks' own.
void TestAccessibility::trackDescriptions_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("descriptions");
    // Track 1 lasts 3 min 25 s (15375 sectors), track 2 45 s, track 3 a second and a half.
    const QByteArray cue
        = "FILE \"disc.bin\" BINARY\n"
          "  TRACK 01 AUDIO\n    TITLE \"Premier morceau\"\n    INDEX 01 00:00:00\n"
          "  TRACK 02 AUDIO\n    INDEX 01 03:25:00\n"
          "  TRACK 03 AUDIO\n    TITLE \"  Troisième\tmorceau \"\n"
          "    INDEX 01 04:10:00\n";
    const QByteArray untitled = "TITLE \"Album\"\nFILE \"disc.bin\" BINARY\n"
                                "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 01 03:25:00\n"
                                "  TRACK 03 AUDIO\n    INDEX 01 04:10:00\n";
    const QByteArray toc
        = "CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Album\" } }\n"
          "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"Premier morceau\" } }\n"
          "FILE \"disc.bin\" 0 03:25:00\n"
          "TRACK AUDIO\nFILE \"disc.bin\" 03:25:00 00:45:00\n"
          "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"Troisième morceau\" } }\n"
          "FILE \"disc.bin\" 04:10:00 00:01:38\n";
    const QStringList titled = { QStringLiteral("Premier morceau, 3 min 25 s"),
        QStringLiteral("45 s"), QStringLiteral("Troisième morceau, 2 s") };
    QTest::newRow("a cue sheet's track titles") << "disc.cue" << cue << titled;
    QTest::newRow("a toc's CD-Text") << "disc.toc" << toc << titled;
    QTest::newRow("a disc title, no track titles")
        << "disc.cue" << untitled
        << QStringList { QStringLiteral("3 min 25 s"), QStringLiteral("45 s"),
               QStringLiteral("2 s") };
    QTest::newRow("a folder's files")
        << "" << QByteArray() << QStringList { QString(), QString(), QString() };
}

void TestAccessibility::trackDescriptions()
{
    QFETCH(QString, sheet);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, descriptions);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    QDir(dir.path()).mkpath(QStringLiteral("folder"));
    // Sparse: only the table of contents is read.
    QFile bin(dir.filePath(QStringLiteral("disc.bin")));
    QVERIFY(bin.open(QIODevice::WriteOnly) && bin.resize(qint64(15375 + 3375 + 113) * 2352));
    bin.close();
    for (const char* name : { "Piste01.cda", "Piste02.cda", "Piste03.cda" }) {
        QFile f(dir.filePath(QStringLiteral("folder/") + QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString drive = dir.filePath(QStringLiteral("folder"));
    if (!sheet.isEmpty()) {
        drive = dir.filePath(sheet);
        QFile f(drive);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    }
    files::DriveTable drives;
    drives.map(u'C', QFile::encodeName(dir.path()));
    drives.map(u'E', QFile::encodeName(drive), QStringLiteral("disc"));
    Platform p;
    p.files = std::make_shared<files::FileSystem>(
        drives, QFile::encodeName(dir.filePath(QStringLiteral("tmp"))), volumes::machineVolume);
    p.screenPixels = QSize(1920, 1080);
    Form1 form(p);
    const int e = form.Drive1->findText(QStringLiteral("e:"), Qt::MatchStartsWith);
    form.Drive1->setCurrentIndex(e);
    emit form.Drive1->activated(e);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.File1);
    QStringList names;
    QStringList said;
    for (int i = 0; i < list->childCount(); ++i) {
        names.append(list->child(i)->text(QAccessible::Name));
        said.append(list->child(i)->text(QAccessible::Description));
    }
    QCOMPARE(names,
        QStringList({ QStringLiteral("Piste01.cda"), QStringLiteral("Piste02.cda"),
            QStringLiteral("Piste03.cda") }));
    QCOMPARE(said, descriptions);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
