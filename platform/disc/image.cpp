#include "platform/disc/image.h"

#include "platform/disc/imagefiles.h"
#include "platform/error.h"
#include "platform/floor/io.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::disc {

namespace {

constexpr qint64 kSniffBytes = 64 * 1024;

bool isRegularFile(const QByteArray& path)
{
    struct stat st { };
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The extension is ASCII: the name's last bytes as Latin-1 are enough to match it.
ImageKind byExtension(const QByteArray& path)
{
    return imageKindOfName(QString::fromLatin1(path.right(16)));
}

QList<QByteArray> words(const QByteArray& line)
{
    return line.simplified().split(' ');
}

ImageKind byContent(const QByteArray& path)
{
    qint64 size = 0;
    Fd fd;
    try {
        fd = openRegularFile(path, &size);
    } catch (const PlatformError&) {
        return ImageKind::None;
    }
    // Nero images end with their chunk table's offset: "NER5" and 8 bytes, or "NERO" and 4.
    char tail[12];
    if (size >= 12 && preadFull(fd.get(), tail, 12, size - 12) == 12
        && (std::memcmp(tail, "NER5", 4) == 0 || std::memcmp(tail + 4, "NERO", 4) == 0))
        return ImageKind::Nrg;
    QByteArray text(qsizetype(std::min(size, kSniffBytes)), Qt::Uninitialized);
    const qint64 got = preadFull(fd.get(), text.data(), text.size(), 0);
    text.truncate(got < 0 ? 0 : qsizetype(got));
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

} // namespace

ImageKind imageKind(const QByteArray& path)
{
    if (!isRegularFile(path))
        return ImageKind::None;
    const ImageKind kind = byExtension(path);
    return kind != ImageKind::None ? kind : byContent(path);
}

} // namespace conwav::disc
