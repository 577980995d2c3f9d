#include "app/form1.h"
#include "app/messages.h"
#include "app/startup.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/listbox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using conwav::Form1;
using conwav::files::Drive;
using conwav::files::DriveTable;
using conwav::files::FileSystem;

using namespace Qt::StringLiterals;

namespace {

void touch(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder;
    for (const QByteArray& part : path.left(slash).split('/')) {
        folder += part + '/';
        ::mkdir(folder.constData(), 0755);
    }
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

QStringList entries(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// Chooses a drive as the user does: the list's current entry changes, then it reports the choice.
void choose(Form1& form, QChar letter)
{
    const int index = form.Drive1->findText(QString(letter.toLower()) + u':', Qt::MatchStartsWith);
    QVERIFY(index >= 0);
    form.Drive1->setCurrentIndex(index);
    emit form.Drive1->activated(index);
}

QPoint centreOf(const QListWidget* list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

void click(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, row));
}

enum class Gesture {
    // What QTest's widget functions send: a click, then the double-click event alone.
    ClickThenDoubleClickEvent,
    // What the window system sends for a real double click: press, release, press, double
    // click, release, through the window.
    WindowSystem,
};

void doubleClick(QListWidget* list, int row, Gesture gesture)
{
    const QPoint at = centreOf(list, row);
    if (gesture == Gesture::ClickThenDoubleClickEvent) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        QWidget* window = list->window();
        QTest::mouseDClick(
            window->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(window, at));
    }
}

} // namespace

Q_DECLARE_METATYPE(Gesture)

class TestSelection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void trackEntriesOfTheChosenDrive();
    void statusLineRule_data();
    void statusLineRule();
    void unavailableThenReadable();
    void selectionSurvivesDriveChanges();
    void clicksAppendInClickOrder();
    void doubleClickOnTrackEntry_data();
    void doubleClickOnTrackEntry();
    void clickRemovesFromSelection();
    void doubleClickOnSelectionEntry_data();
    void doubleClickOnSelectionEntry();
    void clicksWithoutCurrentEntry();
    void keysInTheTrackList_data();
    void keysInTheTrackList();
    void keysInTheSelectionList_data();
    void keysInTheSelectionList();
    void screenReaderPressesAnEntry();
    void nonUtf8EntryStillOpens();
    void driveListEntries();
    void openingTheDriveListRereadsIt();
    void everyChoiceOfADriveIsAChange();
    void commandLine();

private:
    std::unique_ptr<Form1> makeForm();

    QTemporaryDir m_dir;
    QByteArray m_other;
    std::shared_ptr<FileSystem> m_fs;
};

void TestSelection::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray base = QFile::encodeName(m_dir.path());
    const QByteArray cd = base + "/cd";
    m_other = base + "/other";
    for (const char* name : { "Piste01.cda", "Piste02.cda", "Piste03.Cda", "piste10.CDA",
             "notes.txt", "Mono/8Bit/11025Hz/Piste01.wav" })
        touch(cd + '/' + name);
    touch(m_other + "/Autre01.cda");
    touch(m_other + "/Pist\xe9 04.cda"); // Latin-1, not UTF-8
    touch(base + "/plainfile");
    ::mkdir((base + "/c").constData(), 0755);
    ::mkdir((base + "/tmp").constData(), 0755);
    ::mkdir((base + "/program").constData(), 0755);

    std::vector<Drive> drives;
    drives.push_back({ u'C', Drive::Kind::Root, {}, base + "/c", {} });
    drives.push_back({ u'E', Drive::Kind::Optical, QStringLiteral("CD audio"), cd, "/dev/sr0" });
    drives.push_back({ u'F', Drive::Kind::Optical, QStringLiteral("CD audio"), {}, "/dev/sr1" });
    drives.push_back({ u'G', Drive::Kind::Mapped, {}, m_other, {} });
    drives.push_back({ u'H', Drive::Kind::Mapped, {}, base + "/gone", {} });
    drives.push_back({ u'I', Drive::Kind::Mapped, {}, base + "/plainfile", {} });
    m_fs = std::make_shared<FileSystem>(DriveTable(drives), base + "/tmp");
}

void TestSelection::cleanupTestCase()
{
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink((m_other + "/Pist\xe9 04.cda").constData());
}

std::unique_ptr<Form1> TestSelection::makeForm()
{
    conwav::Platform platform;
    platform.files = m_fs;
    platform.programDir = m_dir.path() + QStringLiteral("/program");
    platform.screenPixels = QSize(1920, 1080);
    platform.endProgram = [] {
    };
    auto form = std::make_unique<Form1>(std::move(platform));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("main window not exposed");
    return form;
}

void TestSelection::trackEntriesOfTheChosenDrive()
{
    auto form = makeForm();
    // While the track list fills, the hourglass shows and lecteur already names the drive.
    QList<std::pair<int, QString>> whileListing;
    const auto watch = connect(form->File1->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        whileListing.append({ form->MousePointer(), form->lecteur });
    });
    choose(*form, u'E');
    disconnect(watch);
    QCOMPARE(whileListing, (QList<std::pair<int, QString>>({ { 11, QStringLiteral("E:") } })));
    QCOMPARE(form->lecteur, QStringLiteral("E:"));
    QCOMPARE(entries(form->File1),
        QStringList({ QStringLiteral("Piste01.cda"), QStringLiteral("Piste02.cda"),
            QStringLiteral("Piste03.Cda"), QStringLiteral("piste10.CDA") }));
    QCOMPARE(form->File1->Pattern(), QStringLiteral("*.cda;*.CDA"));
    QCOMPARE(form->Text1->toPlainText(), QString());
    QCOMPARE(form->MousePointer(), 0);
}

void TestSelection::statusLineRule_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QChar>("drive");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("trackEntries");
    const QString unavailable = conwav::msg::PeripheriqueIndisponible;
    const QString estimate
        = QStringLiteral("Taille mémoire approximative des fichiers résultants: 3 Mo");
    // clang-format off
    QTest::newRow("drive without a disc") << QString() << QChar(u'F') << unavailable << 0;
    QTest::newRow("mapped folder gone") << QString() << QChar(u'H') << unavailable << 0;
    QTest::newRow("mapped folder is a file") << QString() << QChar(u'I') << unavailable << 0;
    QTest::newRow("readable drive clears the message") << unavailable << QChar(u'E') << QString() << 4;
    QTest::newRow("unavailable again: the message again") << unavailable << QChar(u'F') << unavailable << 0;
    QTest::newRow("other text survives a readable drive") << estimate << QChar(u'E') << estimate << 4;
    QTest::newRow("near miss survives") << unavailable + u'.' << QChar(u'G') << unavailable + u'.' << 2;
    QTest::newRow("other text, unavailable drive: the message") << estimate << QChar(u'F') << unavailable << 0;
    // clang-format on
}

void TestSelection::statusLineRule()
{
    QFETCH(QString, before);
    QFETCH(QChar, drive);
    QFETCH(QString, after);
    QFETCH(int, trackEntries);
    auto form = makeForm();
    choose(*form, u'E'); // the track list holds entries of another drive first
    form->Text1->setPlainText(before);
    form->setMousePointer(11);
    choose(*form, drive);
    QCOMPARE(form->Text1->toPlainText(), after);
    QCOMPARE(form->lecteur, QString(drive) + u':');
    QCOMPARE(form->MousePointer(), 0);
    QCOMPARE(form->File1->count(), trackEntries);
}

void TestSelection::unavailableThenReadable()
{
    auto form = makeForm();
    choose(*form, u'E');
    form->Text1->setPlainText(QStringLiteral("Evaluation en cours"));
    // The failed listing empties the track list with the hourglass showing, lecteur already
    // naming the drive and the message not yet written.
    QStringList whileFailing;
    const auto watch = connect(form->File1->model(), &QAbstractItemModel::modelReset, this, [&] {
        whileFailing.append(QString::number(form->MousePointer()) + u' ' + form->lecteur + u' '
            + form->Text1->toPlainText());
    });
    choose(*form, u'F');
    disconnect(watch);
    QCOMPARE(whileFailing, QStringList({ QStringLiteral("11 F: Evaluation en cours") }));
    QCOMPARE(form->File1->count(), 0);
    QCOMPARE(form->Text1->toPlainText(), QStringLiteral("Périphérique indisponible"));
    QCOMPARE(form->lecteur, QStringLiteral("F:"));
    QCOMPARE(form->MousePointer(), 0);
    choose(*form, u'E');
    QCOMPARE(form->Text1->toPlainText(), QString());
    QCOMPARE(form->lecteur, QStringLiteral("E:"));
    QCOMPARE(form->File1->count(), 4);
}

void TestSelection::selectionSurvivesDriveChanges()
{
    auto form = makeForm();
    choose(*form, u'E');
    click(form->File1, 0);
    click(form->File1, 3);
    const QStringList chosen = { QStringLiteral("Piste01.cda"), QStringLiteral("piste10.CDA") };
    QCOMPARE(entries(form->List1), chosen);
    choose(*form, u'G');
    QCOMPARE(entries(form->File1).first(), QStringLiteral("Autre01.cda"));
    QCOMPARE(entries(form->List1), chosen);
    choose(*form, u'F');
    QCOMPARE(entries(form->List1), chosen);
}

void TestSelection::clicksAppendInClickOrder()
{
    auto form = makeForm();
    choose(*form, u'E');
    click(form->File1, 1);
    click(form->File1, 1);
    click(form->File1, 0);
    QCOMPARE(entries(form->List1),
        QStringList({ QStringLiteral("Piste02.cda"), QStringLiteral("Piste02.cda"),
            QStringLiteral("Piste01.cda") }));
}

void TestSelection::doubleClickOnTrackEntry_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::newRow("click, then double-click event") << Gesture::ClickThenDoubleClickEvent;
    QTest::newRow("window system double click") << Gesture::WindowSystem;
}

void TestSelection::doubleClickOnTrackEntry()
{
    QFETCH(Gesture, gesture);
    auto form = makeForm();
    choose(*form, u'E');
    doubleClick(form->File1, 2, gesture);
    // Once for the click, once for the double click; the second release adds nothing.
    QCOMPARE(entries(form->List1),
        QStringList({ QStringLiteral("Piste03.Cda"), QStringLiteral("Piste03.Cda") }));
    QCOMPARE(form->File1->ListIndex(), 2);
    // The next plain click is a click again.
    click(form->File1, 0);
    QCOMPARE(form->List1->count(), 3);
}

void TestSelection::clickRemovesFromSelection()
{
    auto form = makeForm();
    for (const char* entry : { "Piste01.cda", "Piste02.cda", "Piste03.Cda" })
        form->List1->AddItem(QString::fromLatin1(entry));
    click(form->List1, 1);
    QCOMPARE(entries(form->List1),
        QStringList({ QStringLiteral("Piste01.cda"), QStringLiteral("Piste03.Cda") }));
    QCOMPARE(form->List1->ListIndex(), -1);
    click(form->List1, 0);
    QCOMPARE(entries(form->List1), QStringList({ QStringLiteral("Piste03.Cda") }));
}

void TestSelection::doubleClickOnSelectionEntry_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("left");
    const auto qs = [](std::initializer_list<const char*> l) {
        QStringList out;
        for (const char* s : l)
            out.append(QString::fromLatin1(s));
        return out;
    };
    for (const auto& [name, gesture] :
        { std::pair("QTest events", Gesture::ClickThenDoubleClickEvent),
            std::pair("window system", Gesture::WindowSystem) }) {
        // The click removes the entry; the entry that moves up under the pointer is not
        // current, so the double click finds nothing to remove.
        QTest::addRow("%s: middle entry", name) << gesture << 1 << qs({ "a.cda", "c.cda" });
        QTest::addRow("%s: last entry", name) << gesture << 2 << qs({ "a.cda", "b.cda" });
        QTest::addRow("%s: first entry", name) << gesture << 0 << qs({ "b.cda", "c.cda" });
    }
}

void TestSelection::doubleClickOnSelectionEntry()
{
    QFETCH(Gesture, gesture);
    QFETCH(int, row);
    QFETCH(QStringList, left);
    auto form = makeForm();
    for (const char* entry : { "a.cda", "b.cda", "c.cda" })
        form->List1->AddItem(QString::fromLatin1(entry));
    doubleClick(form->List1, row, gesture);
    QCOMPARE(entries(form->List1), left);
    QCOMPARE(form->List1->ListIndex(), -1);
}

void TestSelection::clicksWithoutCurrentEntry()
{
    auto form = makeForm();
    const QStringList chosen = { QStringLiteral("x.cda"), QStringLiteral("y.cda") };
    for (const QString& entry : chosen)
        form->List1->AddItem(entry);

    // The track list lists entries, none of them current yet.
    choose(*form, u'E');
    QCOMPARE(form->File1->ListIndex(), -1);
    form->File1_Click();
    form->File1_DblClick();
    // A click below the last entry is no click on an entry.
    QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {},
        QPoint(5, form->File1->viewport()->height() - 5));
    QCOMPARE(entries(form->List1), chosen);
    QCOMPARE(form->File1->count(), 4);

    // The track list is empty.
    choose(*form, u'F');
    form->File1_Click();
    QCOMPARE(entries(form->List1), chosen);

    // The selection list has entries, none of them current.
    QCOMPARE(form->List1->ListIndex(), -1);
    form->List1_Click();
    form->List1_DblClick();
    QCOMPARE(entries(form->List1), chosen);

    form->List1->Clear();
    form->List1_Click();
    QCOMPARE(form->List1->count(), 0);
}

// A key pressed on the track list, its current entry the second one: which entries the selection
// gets, and which entry is current afterwards.
void TestSelection::keysInTheTrackList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<int>("current");
    const QStringList second { QStringLiteral("Piste02.cda") };
    // clang-format off
    QTest::newRow("Return adds") << int(Qt::Key_Return) << QString() << second << 1;
    QTest::newRow("Enter adds") << int(Qt::Key_Enter) << QString() << second << 1;
    QTest::newRow("Space adds") << int(Qt::Key_Space) << QStringLiteral(" ") << second << 1;
    QTest::newRow("Down only moves") << int(Qt::Key_Down) << QString() << QStringList() << 2;
    QTest::newRow("Up only moves") << int(Qt::Key_Up) << QString() << QStringList() << 0;
    QTest::newRow("Home only moves") << int(Qt::Key_Home) << QString() << QStringList() << 0;
    QTest::newRow("End only moves") << int(Qt::Key_End) << QString() << QStringList() << 3;
    QTest::newRow("Page Down only moves") << int(Qt::Key_PageDown) << QString() << QStringList() << 3;
    QTest::newRow("Page Up only moves") << int(Qt::Key_PageUp) << QString() << QStringList() << 0;
    QTest::newRow("typing only moves") << int(Qt::Key_P) << QStringLiteral("p") << QStringList() << 2;
    QTest::newRow("Delete does nothing here") << int(Qt::Key_Delete) << QString() << QStringList() << 1;
    QTest::newRow("Insert does nothing") << int(Qt::Key_Insert) << QString() << QStringList() << 1;
    // clang-format on
}

void TestSelection::keysInTheTrackList()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QStringList, selection);
    QFETCH(int, current);
    auto form = makeForm();
    choose(*form, u'E');
    form->File1->setFocus();
    form->File1->setCurrentRow(1);
    QTest::sendKeyEvent(QTest::Click, form->File1, Qt::Key(key), text, Qt::NoModifier);
    QCOMPARE(entries(form->List1), selection);
    QCOMPARE(form->File1->ListIndex(), current);
    QCOMPARE(form->File1->count(), 4);
}

// A key pressed on a selection of three entries, the second one current unless told.
void TestSelection::keysInTheSelectionList_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<int>("current");
    const QStringList all { QStringLiteral("a.cda"), QStringLiteral("b.cda"),
        QStringLiteral("c.cda") };
    const QStringList removed { QStringLiteral("a.cda"), QStringLiteral("c.cda") };
    // clang-format off
    QTest::newRow("Delete removes, the next one becomes current") << 1 << int(Qt::Key_Delete) << QString() << removed << 1;
    QTest::newRow("Backspace removes") << 1 << int(Qt::Key_Backspace) << QString() << removed << 1;
    QTest::newRow("Return removes") << 1 << int(Qt::Key_Return) << QString() << removed << 1;
    QTest::newRow("Space removes") << 1 << int(Qt::Key_Space) << QStringLiteral(" ") << removed << 1;
    QTest::newRow("Down only moves") << 1 << int(Qt::Key_Down) << QString() << all << 2;
    QTest::newRow("Up only moves") << 1 << int(Qt::Key_Up) << QString() << all << 0;
    QTest::newRow("Home only moves") << 1 << int(Qt::Key_Home) << QString() << all << 0;
    QTest::newRow("End only moves") << 1 << int(Qt::Key_End) << QString() << all << 2;
    QTest::newRow("Page Up only moves") << 1 << int(Qt::Key_PageUp) << QString() << all << 0;
    QTest::newRow("typing only moves") << 1 << int(Qt::Key_C) << QStringLiteral("c") << all << 2;
    QTest::newRow("Delete on the last entry: the one before becomes current") << 2 << int(Qt::Key_Delete) << QString() << QStringList { all.at(0), all.at(1) } << 1;
    // clang-format on
}

void TestSelection::keysInTheSelectionList()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QStringList, selection);
    QFETCH(int, current);
    auto form = makeForm();
    for (const char* entry : { "a.cda", "b.cda", "c.cda" })
        form->List1->AddItem(QLatin1String(entry));
    form->List1->setFocus();
    form->List1->setCurrentRow(start);
    QTest::sendKeyEvent(QTest::Click, form->List1, Qt::Key(key), text, Qt::NoModifier);
    QCOMPARE(entries(form->List1), selection);
    QCOMPARE(form->List1->ListIndex(), current);
}

// The screen reader's default action on an entry is the click: it adds a track, and removes an
// entry of the selection.
void TestSelection::screenReaderPressesAnEntry()
{
    auto form = makeForm();
    choose(*form, u'E');
    QAccessibleInterface* tracks = QAccessible::queryAccessibleInterface(form->File1);
    QVERIFY(tracks);
    QCOMPARE(tracks->childCount(), 4);
    QAccessibleInterface* third = tracks->child(2);
    QVERIFY(third && third->actionInterface());
    QCOMPARE(third->text(QAccessible::Name), QStringLiteral("Piste03.Cda"));
    QCOMPARE(third->role(), QAccessible::ListItem);
    QCOMPARE(third->actionInterface()->actionNames().value(0),
        QAccessibleActionInterface::pressAction());
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    tracks->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(entries(form->List1),
        (QStringList { QStringLiteral("Piste03.Cda"), QStringLiteral("Piste01.cda") }));

    QAccessibleInterface* chosen = QAccessible::queryAccessibleInterface(form->List1);
    QCOMPARE(chosen->childCount(), 2);
    QCOMPARE(chosen->child(1)->text(QAccessible::Name), QStringLiteral("Piste01.cda"));
    chosen->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(entries(form->List1), QStringList { QStringLiteral("Piste01.cda") });
    // The items are those of the list as it is now.
    QCOMPARE(chosen->childCount(), 1);
    QCOMPARE(chosen->child(0)->text(QAccessible::Name), QStringLiteral("Piste01.cda"));
    QVERIFY(!chosen->child(1));
}

void TestSelection::nonUtf8EntryStillOpens()
{
    auto form = makeForm();
    choose(*form, u'G');
    QCOMPARE(form->File1->count(), 2);
    click(form->File1, 1);
    QCOMPARE(form->List1->count(), 1);
    const QString entry = form->List1->List(0);
    QCOMPARE(m_fs->resolve(form->lecteur + u'\\' + entry), m_other + "/Pist\xe9 04.cda");
}

void TestSelection::driveListEntries()
{
    auto form = makeForm();
    QCOMPARE(form->Drive1->ListCount(), 6);
    QCOMPARE(form->Drive1->List(0), QStringLiteral("c:"));
    QCOMPARE(form->Drive1->List(1), QStringLiteral("e: [CD audio]"));
    QCOMPARE(form->Drive1->List(3), QStringLiteral("g:"));
    QCOMPARE(form->Drive1->Drive(), QStringLiteral("C:"));
    choose(*form, u'E');
    QCOMPARE(form->Drive1->Drive(), QStringLiteral("E:"));
    QCOMPARE(form->Drive1->ListIndex(), 1);
}

void TestSelection::openingTheDriveListRereadsIt()
{
    std::vector<Drive> now;
    now.push_back({ u'C', Drive::Kind::Root, {}, "/", {} });
    now.push_back({ u'E', Drive::Kind::Optical, QStringLiteral("CD audio"), {}, "/dev/sr0" });
    DriveTable table(now);
    table.setSource([&now](const std::vector<Drive>&) { return now; });
    FileSystem fs(std::move(table), QFile::encodeName(m_dir.path()));
    conwav::ui::DriveListBox box(&fs);
    box.setCurrentIndex(1);
    QSignalSpy changes(&box, &conwav::ui::DriveListBox::Change);

    // A disc is mounted and a stick plugged in.
    now[1].label = QStringLiteral("DATA_CD");
    now[1].root = "/media/ann/DATA_CD";
    now.push_back({ u'D', Drive::Kind::Volume, QStringLiteral("USBKEY"), "/media/ann/USBKEY", {} });
    box.showPopup();
    box.hidePopup();
    QCOMPARE(box.ListCount(), 3);
    QCOMPARE(box.List(1), QStringLiteral("d: [USBKEY]"));
    QCOMPARE(box.currentText(), QStringLiteral("e: [DATA_CD]"));
    QCOMPARE(box.Drive(), QStringLiteral("E:"));

    // The chosen drive goes away: it stays chosen until the user chooses another one.
    now.erase(now.begin() + 1);
    box.showPopup();
    box.hidePopup();
    QCOMPARE(box.ListCount(), 3);
    QCOMPARE(box.Drive(), QStringLiteral("E:"));
    QCOMPARE(changes.count(), 0);
}

void TestSelection::everyChoiceOfADriveIsAChange()
{
    auto form = makeForm();
    QSignalSpy changes(form->Drive1, &conwav::ui::DriveListBox::Change);
    form->Drive1->setFocus();
    QTest::keyClick(form->Drive1, Qt::Key_Down);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(form->lecteur, QStringLiteral("E:"));
    QCOMPARE(form->File1->count(), 4);

    // Choosing the current drive again reads it again, as after putting a disc in.
    form->Text1->setPlainText(conwav::msg::PeripheriqueIndisponible);
    form->Drive1->showPopup();
    QAbstractItemView* view = form->Drive1->view();
    QCOMPARE(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(changes.count(), 2);
    QCOMPARE(form->Text1->toPlainText(), QString());
    QCOMPARE(form->lecteur, QStringLiteral("E:"));
}

void TestSelection::commandLine()
{
    conwav::Platform bad;
    QCOMPARE(
        conwav::makePlatform(
            { QStringLiteral("conwav"), QStringLiteral("--drive"), QStringLiteral("E=/x") }, bad),
        2);
    QVERIFY(!bad.files);

    conwav::Platform good;
    const QString folder = m_dir.path() + QStringLiteral("/cd");
    QCOMPARE(conwav::makePlatform({ QStringLiteral("conwav"), QStringLiteral("--drive"),
                                      QStringLiteral("e:=") + folder },
                 good),
        0);
    QVERIFY(good.files);
    QCOMPARE(good.files->resolve(QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\PISTE01.WAV")),
        QFile::encodeName(folder) + "/Mono/8Bit/11025Hz/Piste01.wav");
    QCOMPARE(good.files->list(QStringLiteral("e: [cd]"), conwav::names::TrackPattern).size(), 4);
    // The mapping stays when the drives are read again.
    good.files->drives().reread();
    QCOMPARE(good.files->drives().find(u'E')->root, QFile::encodeName(folder));
}

QTEST_MAIN(TestSelection)
#include "test_selection.moc"
