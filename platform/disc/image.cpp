#include "platform/disc/image.h"

#include "platform/disc/log.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::disc {

namespace {

constexpr qint64 kLargestSheet = 1 << 20;
constexpr qint64 kSniffBytes = 64 * 1024;

QString shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

bool isRegularFile(const QByteArray& path)
{
    struct stat st { };
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

ImageKind byExtension(const QByteArray& path)
{
    const QByteArray lower = path.toLower();
    if (lower.endsWith(".cue"))
        return ImageKind::Cue;
    if (lower.endsWith(".toc"))
        return ImageKind::Toc;
    if (lower.endsWith(".nrg"))
        return ImageKind::Nrg;
    return ImageKind::None;
}

QList<QByteArray> words(const QByteArray& line)
{
    return line.simplified().split(' ');
}

ImageKind byContent(const QByteArray& path)
{
    QFile f(shown(path));
    if (!f.open(QIODevice::ReadOnly))
        return ImageKind::None;
    const qint64 size = f.size();
    // Nero images end with their chunk table's offset: "NER5" and 8 bytes, or "NERO" and 4.
    if (size >= 12 && f.seek(size - 12)) {
        const QByteArray tail = f.read(12);
        if (tail.startsWith("NER5") || tail.mid(4).startsWith("NERO"))
            return ImageKind::Nrg;
    }
    if (!f.seek(0))
        return ImageKind::None;
    QByteArray text = f.read(kSniffBytes);
    if (text.contains('\0'))
        return ImageKind::None;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // A cue sheet numbers its tracks ("TRACK 01 AUDIO"), a cdrdao file does not ("TRACK AUDIO").
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> w = words(line);
        if (w.size() < 2 || w[0].toUpper() != "TRACK")
            continue;
        bool number = false;
        w[1].toInt(&number);
        if (number)
            return w.size() >= 3 ? ImageKind::Cue : ImageKind::None;
        static const QList<QByteArray> modes { "AUDIO", "MODE0", "MODE1", "MODE1_RAW", "MODE2",
            "MODE2_FORM1", "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW" };
        return modes.contains(w[1]) ? ImageKind::Toc : ImageKind::None;
    }
    return ImageKind::None;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray absolute(const QByteArray& path)
{
    return QFile::encodeName(QFileInfo(shown(path)).absoluteFilePath());
}

// A file an image names, beside the image unless the name is absolute. Images made on
// other systems often spell their files in another case than the disk does.
QByteArray locate(const QByteArray& imagePath, const QByteArray& name)
{
    const QByteArray path = name.startsWith('/') ? name : folderOf(imagePath) + '/' + name;
    if (isRegularFile(path))
        return absolute(path);
    const QFileInfo wanted(shown(path));
    const QDir dir = wanted.dir();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.compare(wanted.fileName(), Qt::CaseInsensitive) == 0)
            return absolute(QFile::encodeName(dir.filePath(entry)));
    }
    throw PlatformError(
        QStringLiteral("%1 names %2, which is not there").arg(shown(imagePath), shown(name)));
}

QByteArray readSheet(const QByteArray& path)
{
    QFile f(shown(path));
    if (!f.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("%1: %2").arg(shown(path), f.errorString()));
    if (f.size() > kLargestSheet)
        throw PlatformError(QStringLiteral("%1 is too large for a cue sheet").arg(shown(path)));
    return f.readAll();
}

std::unique_ptr<QTemporaryDir> stagingFolder()
{
    auto folder
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/conwav-disc-XXXXXX"));
    if (!folder->isValid())
        throw PlatformError(
            QStringLiteral("no folder for the disc image: %1").arg(folder->errorString()));
    return folder;
}

void link(const QByteArray& target, const QByteArray& at)
{
    if (::symlink(target.constData(), at.constData()) != 0)
        throw PlatformError(
            QStringLiteral("%1: %2").arg(shown(at), QString::fromLocal8Bit(strerror(errno))));
}

// The FILE lines of a cue sheet: FILE "name with spaces.bin" BINARY, or FILE name.bin BINARY.
struct CueFile {
    QByteArray name;
    QByteArray type;
};

std::vector<CueFile> cueFiles(const QByteArray& sheet)
{
    std::vector<CueFile> files;
    for (QByteArray line : sheet.split('\n')) {
        line = line.trimmed();
        if (line.size() < 5 || line.left(4).toUpper() != "FILE"
            || (line[4] != ' ' && line[4] != '\t'))
            continue;
        QByteArray rest = line.mid(5).trimmed();
        CueFile file;
        if (rest.startsWith('"')) {
            const qsizetype close = rest.indexOf('"', 1);
            if (close < 0)
                continue;
            file.name = rest.mid(1, close - 1);
            file.type = rest.mid(close + 1).trimmed().toUpper();
        } else {
            const qsizetype space = std::max(rest.lastIndexOf(' '), rest.lastIndexOf('\t'));
            file.name = space < 0 ? rest : rest.left(space).trimmed();
            file.type = space < 0 ? QByteArray() : rest.mid(space + 1).toUpper();
        }
        files.push_back(file);
    }
    return files;
}

StagedImage stageCue(const QByteArray& path)
{
    const std::vector<CueFile> files = cueFiles(readSheet(path));
    if (files.empty())
        throw PlatformError(QStringLiteral("%1 names no FILE").arg(shown(path)));
    for (const CueFile& f : files) {
        if (f.name != files.front().name)
            throw PlatformError(
                QStringLiteral("%1 names several files; only one is read").arg(shown(path)));
        // A WAVE or MOTOROLA file would be read as raw little-endian samples: noise.
        if (f.type != "BINARY")
            throw PlatformError(QStringLiteral("%1: FILE of type %2; only BINARY is read")
                                    .arg(shown(path), QString::fromLatin1(f.type)));
    }
    const QByteArray bin = locate(path, files.front().name);
    StagedImage staged { stagingFolder(), {} };
    const QByteArray folder = QFile::encodeName(staged.folder->path());
    link(absolute(path), folder + "/image.cue");
    link(bin, folder + "/image.bin");
    staged.path = folder + "/image.cue";
    return staged;
}

StagedImage stageToc(const QByteArray& path)
{
    // Latin-1 keeps every byte of the sheet as one character, so file names survive as bytes.
    QString sheet = QString::fromLatin1(readSheet(path));
    static const QRegularExpression file(
        QStringLiteral("\\b(AUDIOFILE|DATAFILE|FILE)(\\s+)\"([^\"]*)\""));
    QString rewritten;
    qsizetype at = 0;
    for (auto it = file.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray target = locate(path, m.captured(3).toLatin1());
        if (target.contains('"') || target.contains('\\'))
            throw PlatformError(
                QStringLiteral("%1: a file name with a quote or backslash").arg(shown(path)));
        rewritten += QStringView(sheet).mid(at, m.capturedStart(0) - at);
        rewritten += m.captured(1) + m.captured(2) + u'"' + QString::fromLatin1(target) + u'"';
        at = m.capturedEnd(0);
    }
    rewritten += QStringView(sheet).mid(at);
    StagedImage staged { stagingFolder(), {} };
    staged.path = QFile::encodeName(staged.folder->path()) + "/image.toc";
    QFile out(shown(staged.path));
    if (!out.open(QIODevice::WriteOnly) || out.write(rewritten.toLatin1()) != rewritten.size()
        || !out.flush())
        throw PlatformError(QStringLiteral("%1: %2").arg(shown(staged.path), out.errorString()));
    return staged;
}

StagedImage stageNrg(const QByteArray& path)
{
    StagedImage staged { stagingFolder(), {} };
    staged.path = QFile::encodeName(staged.folder->path()) + "/image.nrg";
    link(absolute(path), staged.path);
    return staged;
}

} // namespace

ImageKind imageKind(const QByteArray& path)
{
    if (!isRegularFile(path))
        return ImageKind::None;
    const ImageKind kind = byExtension(path);
    return kind != ImageKind::None ? kind : byContent(path);
}

StagedImage stageImage(const QByteArray& path, ImageKind kind)
{
    switch (kind) {
    case ImageKind::Cue:
        return stageCue(path);
    case ImageKind::Toc:
        return stageToc(path);
    case ImageKind::Nrg:
        return stageNrg(path);
    case ImageKind::None:
        break;
    }
    throw PlatformError(QStringLiteral("%1 is not a disc image").arg(shown(path)));
}

} // namespace conwav::disc
