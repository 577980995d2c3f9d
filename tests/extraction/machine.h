#pragma once

#include "app/form1.h"
#include "app/platform.h"
#include "platform/files/filesystem.h"
#include "platform/ui/listbox.h"
#include "platform/volumes/machinevolume.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace conwav::testing {

// A machine in a scratch folder: the root drive C:, a CD drive E: offering the twelve quality
// folders, a second drive F:, the temporary folder that holds the output folder, and the program's
// folder.
struct Machine {
    QTemporaryDir dir;
    QString cd = dir.filePath(QStringLiteral("cd"));
    QString other = dir.filePath(QStringLiteral("other"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString out = tmp + QStringLiteral("/ConWav");
    QString program = dir.filePath(QStringLiteral("program"));
    std::function<void()> endProgram;

    Machine()
    {
        for (const char* channels : { "Mono", "Stereo" })
            for (const char* size : { "8Bit", "16Bit" })
                for (const char* rate : { "11025Hz", "22050Hz", "44100Hz" })
                    QDir(dir.path())
                        .mkpath(QStringLiteral("cd/%1/%2/%3")
                                    .arg(QLatin1String(channels), QLatin1String(size),
                                        QLatin1String(rate)));
        QDir(dir.path()).mkpath(QStringLiteral("other/Mono/8Bit/11025Hz"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
    }

    Platform platform() const
    {
        files::DriveTable drives;
        drives.map(u'C', QFile::encodeName(dir.path()));
        drives.map(u'E', QFile::encodeName(cd));
        drives.map(u'F', QFile::encodeName(other));
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            drives, QFile::encodeName(tmp), volumes::machineVolume);
        p.programDir = program;
        p.screenPixels = QSize(1920, 1080);
        p.endProgram = endProgram ? endProgram : [] {
        };
        return p;
    }

    // "Mono/8Bit/11025Hz" and a file name give a WAV file of the CD.
    QString track(const QString& quality, const QString& name) const
    {
        return cd + u'/' + quality + u'/' + name;
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // A file of any length that takes no room on disk.
    static void sparse(const QString& path, qint64 length)
    {
        write(path, QByteArray());
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), length), 0);
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArrayLiteral("<missing>");
        return f.readAll();
    }

    QStringList outputFiles() const
    {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Every text the status line shows, in order, with the pointer shown at that moment.
struct StatusLog {
    QStringList texts;
    QList<int> pointers;

    explicit StatusLog(Form1& form)
    {
        QObject::connect(form.Text1, &QPlainTextEdit::textChanged, form.Text1, [this, &form] {
            texts.append(form.Text1->toPlainText());
            pointers.append(form.MousePointer());
        });
    }
};

inline void setQuality(
    Form1& form, const QString& channels, const QString& size, const QString& rate)
{
    form.Combo1->setCurrentText(channels);
    form.Combo2->setCurrentText(size);
    form.Combo3->setCurrentText(rate);
}

} // namespace conwav::testing
