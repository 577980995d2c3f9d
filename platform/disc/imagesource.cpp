#include "platform/disc/imagesource.h"

#include "platform/disc/cd.h"
#include "platform/error.h"

#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace conwav::disc {

namespace {

void swapPairs(char* bytes, qint64 length)
{
    for (qint64 i = 0; i + 1 < length; i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

} // namespace

std::unique_ptr<ImageSource> ImageSource::open(const QByteArray& path, ImageKind kind)
{
    std::unique_ptr<ImageSource> source(new ImageSource);
    source->m_shown = QFileInfo(QFile::decodeName(path)).fileName();
    try {
        const QByteArray sheet = readSheetFile(path);
        const SheetFolder folder(path);
        std::vector<OpenedFile>& files = source->m_files;
        const DataFileLookup lookup = [&folder, &files](const DataFile& file) {
            if (files.size() >= size_t(kMaxTracks) * 4)
                throw PlatformError(QStringLiteral("trop de fichiers"));
            files.push_back(folder.openData(file));
            return files.back().bytes;
        };
        switch (kind) {
        case ImageKind::Cue:
            source->m_toc = readCueSheet(sheet, lookup);
            break;
        case ImageKind::Toc:
            source->m_toc = readCdrdaoToc(sheet, lookup);
            break;
        case ImageKind::Nrg:
        case ImageKind::None:
            throw PlatformError(QStringLiteral("n'est pas une feuille de CD"));
        }
        if (source->m_toc.files.size() != files.size())
            throw PlatformError(QStringLiteral("fichiers de données mal comptés"));
    } catch (const PlatformError& e) {
        throw PlatformError(QStringLiteral("« %1 » : %2").arg(source->m_shown, e.reason()));
    }
    return source;
}

template <typename F> void ImageSource::walk(int first, int count, F&& f) const
{
    int at = first;
    const int end = first + count;
    while (at < end) {
        const auto track
            = std::find_if(m_toc.tracks.begin(), m_toc.tracks.end(), [at](const TocTrack& t) {
                  return t.audio && at >= t.start && at < t.start + t.sectors;
              });
        if (track == m_toc.tracks.end())
            throw PlatformError(
                QStringLiteral("« %1 » : le secteur %2 n'est dans aucune piste audio")
                    .arg(m_shown)
                    .arg(at));
        const int n = std::min(end, track->start + track->sectors) - at;
        qint64 skip = qint64(at - track->start) * kBytesPerSector;
        qint64 want = qint64(n) * kBytesPerSector;
        for (const Run& run : track->runs) {
            if (want == 0)
                break;
            if (skip >= run.bytes) {
                skip -= run.bytes;
                continue;
            }
            const qint64 length = std::min(run.bytes - skip, want);
            f(run, skip, length);
            want -= length;
            skip = 0;
        }
        at += n;
    }
}

void ImageSource::read(int first, int count, int16_t* samples)
{
    char* out = reinterpret_cast<char*>(samples);
    walk(first, count, [this, &out](const Run& run, qint64 skip, qint64 length) {
        if (run.file < 0) {
            std::memset(out, 0, size_t(length));
            out += length;
            return;
        }
        const OpenedFile& file = m_files[size_t(run.file)];
        const qint64 from = run.offset + skip;
        if (file.flac) {
            if (from % 4 != 0 || length % 4 != 0)
                throw PlatformError(QStringLiteral("« %1 » : position dans « %2 » hors des trames")
                                        .arg(m_shown, file.shown));
            if (sf_seek(file.flac, from / 4, SEEK_SET) != from / 4)
                throw PlatformError(
                    QStringLiteral("« %1 » : %2")
                        .arg(file.shown, QString::fromUtf8(sf_strerror(file.flac))));
            const sf_count_t frames = length / 4;
            if (sf_readf_short(file.flac, reinterpret_cast<short*>(out), frames) != frames)
                throw PlatformError(
                    QStringLiteral("« %1 » est plus court que prévu").arg(file.shown));
            // Decoded samples are in the machine's order; the buffer is little endian until the
            // end.
            qToLittleEndian<qint16>(out, length / 2, out);
        } else {
            preadAll(file.fd.get(), out, length, file.start + from, file.shown);
            if (file.encoding == DataEncoding::Big)
                swapPairs(out, length);
        }
        out += length;
    });
    qFromLittleEndian<qint16>(samples, qsizetype(count) * kFramesPerSector * 2, samples);
}

std::optional<std::vector<ByteRange>> ImageSource::ranges(int first, int count) const
{
    std::vector<ByteRange> ranges;
    bool plain = true;
    walk(first, count, [this, &ranges, &plain](const Run& run, qint64 skip, qint64 length) {
        if (run.file < 0) {
            ranges.push_back({ -1, 0, length, false });
            return;
        }
        const OpenedFile& file = m_files[size_t(run.file)];
        if (file.flac)
            plain = false;
        ranges.push_back({ file.fd.get(), file.start + run.offset + skip, length,
            file.encoding == DataEncoding::Big });
    });
    if (!plain)
        return std::nullopt;
    return ranges;
}

} // namespace conwav::disc
