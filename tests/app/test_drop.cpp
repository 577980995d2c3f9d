// Files dropped on the main window: a disc image, a sheet or a folder becomes a drive on the first
// free letter from E: and is chosen; anything else is refused with its reason where a desktop
// start can show it, and nothing is mapped.

#include "app/form1.h"
#include "app/messages.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/volumes/machinevolume.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QtTest>

#include <sys/stat.h>

using namespace conwav;

namespace {

constexpr int kSector = 2352;

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray be(quint64 value, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        b[i] = char(value & 0xFF);
    return b;
}

// A machine with an optical drive on E: (so the first free letter is F:), and beside the root
// folder a cue sheet of two tracks, a cdrdao toc and a Nero image of one, a folder of track
// entries and a text file.
struct Machine {
    QTemporaryDir dir;
    QByteArray probed = "start";
    std::shared_ptr<QStringList> explained = std::make_shared<QStringList>();
    std::unique_ptr<Form1> form;

    Machine()
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("dossier"));
        const QByteArray audio(3 * 75 * kSector, '\1');
        write(at("Mon album.bin"), audio);
        write(at("Mon album.cue"),
            "FILE \"Mon album.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        write(at("album.toc"), "CD_DA\nTRACK AUDIO\nFILE \"Mon album.bin\" 0\n");
        const QByteArray etn2
            = be(0, 8) + be(quint64(audio.size()), 8) + be(7, 4) + be(0, 4) + be(0, 8);
        write(at("image.nrg"),
            audio + "ETN2" + be(quint64(etn2.size()), 4) + etn2 + "END!" + be(0, 4) + "NER5"
                + be(quint64(audio.size()), 8));
        for (const char* name : { "dossier/Piste01.cda", "dossier/Piste02.cda", "dossier/a.txt" })
            write(at(name), "cda");
        write(at("notes.txt"), "pas un disque");
        QVERIFY(::mkfifo(QFile::encodeName(at("pipe.cue")).constData(), 0600) == 0);

        files::Drive optical;
        optical.letter = u'E';
        optical.kind = files::Drive::Kind::Optical;
        optical.label = QStringLiteral("CD audio");
        optical.device = QFile::encodeName(at("no-such-device"));
        files::DriveTable drives({ optical });
        drives.map(u'C', QFile::encodeName(dir.path()));
        // The live watch reads the machine again whenever the probe sees a change.
        drives.setSource([optical](const std::vector<files::Drive>&) {
            return std::vector<files::Drive> { optical };
        });
        drives.setProbe([this] { return probed; });
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            std::move(drives), QFile::encodeName(at("tmp")), volumes::machineVolume);
        p.programDir = dir.path();
        p.screenPixels = QSize(1920, 1080);
        p.explain = [lines = explained](const QString& line) {
            lines->append(line);
        };
        form = std::make_unique<Form1>(std::move(p));
    }

    QString at(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QStringList entries() const
    {
        QStringList all;
        for (int i = 0; i < form->Drive1->count(); ++i)
            all.append(form->Drive1->itemText(i));
        return all;
    }

    QStringList tracks() const
    {
        QStringList all;
        for (int i = 0; i < form->File1->ListCount(); ++i)
            all.append(form->File1->List(i));
        return all;
    }

    // Drags the path over the control named `onto` and drops it there, as a file manager does.
    void drop(const QString& path, const QString& onto)
    {
        QWidget* target = onto == u"Form1" ? form.get() : form->findChild<QWidget*>(onto);
        QVERIFY(target);
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(
            QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier, QEvent::Drop);
        QApplication::sendEvent(target, &dropped);
        QVERIFY(dropped.isAccepted());
    }
};

} // namespace

class TestDrop : public QObject {
    Q_OBJECT
private slots:
    void dropped_data();
    void dropped();
    void refused_data();
    void refused();
};

void TestDrop::dropped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("tracks");
    // clang-format off
    QTest::newRow("a cue sheet, on the window") << "Mon album.cue" << "Form1" << "f: [Mon album]" << QStringList { u"Piste01.cda"_qs, u"Piste02.cda"_qs };
    QTest::newRow("a toc sheet, on a text box") << "album.toc" << "Text3" << "f: [album]" << QStringList { u"Piste01.cda"_qs };
    QTest::newRow("a Nero image, on the status line") << "image.nrg" << "Text1" << "f: [image]" << QStringList { u"Piste01.cda"_qs };
    QTest::newRow("a folder, on the track list") << "dossier" << "File1" << "f: [dossier]" << QStringList { u"Piste01.cda"_qs, u"Piste02.cda"_qs };
    // clang-format on
}

void TestDrop::dropped()
{
    QFETCH(QString, name);
    QFETCH(QString, onto);
    QFETCH(QString, entry);
    QFETCH(QStringList, tracks);
    Machine m;
    Form1& f = *m.form;
    const QString path = m.at(name.toUtf8().constData());
    m.drop(path, onto);
    QCOMPARE(m.entries(), QStringList({ u"c:"_qs, u"e: [CD audio]"_qs, entry }));
    QCOMPARE(f.Drive1->currentText(), entry);
    QCOMPARE(f.lecteur, u"F:"_qs);
    QCOMPARE(m.tracks(), tracks);
    QCOMPARE(f.Drive1->toolTip(), entry + u" — "_qs + path);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Drive1)->text(QAccessible::Description),
        f.Drive1->toolTip());
    QCOMPARE(f.Text1->toPlainText(), QString());
    // Nothing of the drop landed in a text box.
    QCOMPARE(f.Text3->text(), u"Sélection"_qs);
    QVERIFY(m.explained->isEmpty());

    // The watch reads the machine again: the mapping stays, chosen.
    m.probed = "a stick plugged in";
    f.Drive1->watchDrives();
    QCOMPARE(m.entries(), QStringList({ u"c:"_qs, u"e: [CD audio]"_qs, entry }));
    QCOMPARE(f.Drive1->currentText(), entry);
    f.Drive1->refresh();
    QCOMPARE(m.entries(), QStringList({ u"c:"_qs, u"e: [CD audio]"_qs, entry }));

    // Dropped again after another drive was chosen: chosen again on its letter, not mapped twice.
    const int c = f.Drive1->findText(u"c:"_qs);
    f.Drive1->setCurrentIndex(c);
    emit f.Drive1->activated(c);
    m.drop(path + (name.contains(u'.') ? QString() : u"/"_qs), u"Form1"_qs);
    QCOMPARE(m.entries().size(), 3);
    QCOMPARE(f.lecteur, u"F:"_qs);
    QCOMPARE(m.tracks(), tracks);
}

void TestDrop::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file that is none")
        << "notes.txt"
        << "« %1 » n'est ni un dossier ni une image de disque (.cue, .toc, .nrg)";
    QTest::newRow("a file that has gone") << "gone.cue"
                                          << "« %1 » n'existe pas";
    QTest::newRow("a pipe named as a sheet")
        << "pipe.cue"
        << "« %1 » n'est ni un dossier ni une image de disque (.cue, .toc, .nrg)";
}

void TestDrop::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    Machine m;
    Form1& f = *m.form;
    const QString path = m.at(name.toUtf8().constData());
    reason = reason.arg(path);
    m.drop(path, u"Drive1"_qs);
    QCOMPARE(m.entries(), QStringList({ u"c:"_qs, u"e: [CD audio]"_qs }));
    QVERIFY(!f.platform().files->drives().find(u'F'));
    QCOMPARE(f.lecteur, u"E:"_qs); // as the start left it: nothing was chosen
    QCOMPARE(f.Text1->toPlainText(), msg::PeripheriqueIndisponible);
    QCOMPARE(f.announced(), msg::PeripheriqueIndisponible);
    const QString tip = u"c: — "_qs + m.dir.path() + u'\n' + reason;
    QCOMPARE(f.Drive1->toolTip(), tip);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Drive1)->text(QAccessible::Description), tip);
    QCOMPARE(*m.explained, QStringList(u"conwav : "_qs + reason));

    // Choosing a drive takes the reason away.
    const int c = f.Drive1->findText(u"c:"_qs);
    f.Drive1->setCurrentIndex(c);
    emit f.Drive1->activated(c);
    QCOMPARE(f.Drive1->toolTip(), u"c: — "_qs + m.dir.path());
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Drive1)->text(QAccessible::Description),
        f.Drive1->toolTip());
}

QTEST_MAIN(TestDrop)
#include "test_drop.moc"
