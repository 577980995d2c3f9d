#include "platform/disc/imagesource.h"

#include "platform/disc/cd.h"
#include "platform/error.h"
#include "platform/sound/moduledecoder.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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
    source->m_path = path;
    try {
        const Reader read = readerOf(kind);
        if (!read)
            throw PlatformError(Reason::NotADiscImage);
        (source.get()->*read)(path);
        if (source->m_toc.files.size() != source->m_files.size())
            throw PlatformError(Reason::DataFilesMiscounted);
    } catch (const PlatformError& e) {
        throw PlatformError(Reason::InFile, { source->m_shown }, e);
    }
    // What is read: the audio tracks, and what comes before the first one when the image
    // holds it.
    const Toc& toc = source->m_toc;
    if (!toc.hidden.empty())
        source->m_spans.push_back({ 0, toc.tracks.front().start, &toc.hidden, {} });
    for (const TocTrack& t : toc.tracks) {
        if (t.audio)
            source->m_spans.push_back({ t.start, t.sectors, &t.runs, {} });
    }
    for (Span& span : source->m_spans) {
        span.runStarts = { 0 };
        for (const Run& r : *span.runs)
            span.runStarts.push_back(span.runStarts.back() + r.bytes);
    }
    // The files measured last are seldom the next read: an image waiting for its turn, as a
    // copy queued for a worker does, holds none open.
    source->m_open.clear();
    return source;
}

ImageSource::Reader ImageSource::readerOf(ImageKind kind)
{
    struct KindReader {
        ImageKind kind;
        Reader read;
    };
    // Each kind the floor lists (platform/floor/imagekinds.h), in its order, with its reader.
    static constexpr std::array<KindReader, kImageKinds.size()> kReaders { {
        { ImageKind::Cue, &ImageSource::openCue },
        { ImageKind::Toc, &ImageSource::openToc },
        { ImageKind::Nrg, &ImageSource::openNrg },
    } };
    static_assert(
        [] {
            for (size_t i = 0; i < kReaders.size(); ++i) {
                if (kReaders[i].kind != kImageKinds[i].kind)
                    return false;
            }
            return true;
        }(),
        "each kind of image the floor lists has its one reader, in the floor's order");
    for (const KindReader& r : kReaders) {
        if (r.kind == kind)
            return r.read;
    }
    return nullptr;
}

void ImageSource::openCue(const QByteArray& path)
{
    openSheet(path, readCueSheet);
}

void ImageSource::openToc(const QByteArray& path)
{
    openSheet(path, readCdrdaoToc);
}

void ImageSource::openSheet(
    const QByteArray& path, Toc (*read)(const QByteArray&, const DataFileLookup&))
{
    const QByteArray sheet = readSheetFile(path);
    const SheetFolder folder(path);
    const DataFileLookup lookup = [this, &folder](const DataFile& file) {
        if (m_files.size() >= size_t(kMaxDataFiles))
            throw PlatformError(Reason::TooManyDataFiles, { QString::number(kMaxDataFiles) });
        auto opened = std::make_shared<OpenedFile>(folder.openData(file));
        m_files.push_back(*opened);
        m_names.push_back(file.name);
        keepOpen(int(m_files.size()) - 1, std::move(opened));
        return m_files.back().bytes;
    };
    m_toc = read(sheet, lookup);
}

// A Nero image's chunk table, found from its footer, is handed to the reader whole; the image
// is its one data file.
void ImageSource::openNrg(const QByteArray& path)
{
    auto opened = std::make_shared<OpenedFile>();
    OpenedFile& image = *opened;
    image.shown = m_shown;
    qint64 size = 0;
    image.fd = openRegularFile(path, &size);
    struct stat st { };
    if (::fstat(image.fd.get(), &st) != 0)
        throw PlatformError(Reason::InFile, { m_shown, systemReasonText(errno) });
    image.device = st.st_dev;
    image.inode = st.st_ino;
    image.size = size;
    char tail[12];
    const qint64 tailBytes = std::min<qint64>(size, sizeof tail);
    preadAll(image.fd.get(), tail, tailBytes, size - tailBytes, m_shown);
    const qint64 offset = nrgChunkOffset(QByteArrayView(tail, tailBytes), size);
    QByteArray chunks(qsizetype(size - offset), Qt::Uninitialized);
    preadAll(image.fd.get(), chunks.data(), chunks.size(), offset, m_shown);
    m_toc = readNrg(chunks, offset, size);
    image.bytes = size;
    m_files.push_back(image);
    keepOpen(0, std::move(opened));
}

std::shared_ptr<OpenedFile> ImageSource::file(int index) const
{
    const std::lock_guard lock(m_opening);
    const auto open = std::find_if(
        m_open.begin(), m_open.end(), [index](const auto& o) { return o.first == index; });
    if (open != m_open.end()) {
        std::shared_ptr<OpenedFile> found = std::move(open->second);
        m_open.erase(open);
        m_open.emplace_back(index, found);
        return found;
    }
    const DataFacts& first = m_files[size_t(index)];
    Fd fd = m_names.empty() ? openRegularFile(m_path)
                            : SheetFolder(m_path).open(m_names[size_t(index)]);
    auto opened = std::make_shared<OpenedFile>(reopened(std::move(fd), first));
    keepOpen(index, opened);
    return opened;
}

void ImageSource::keepOpen(int index, std::shared_ptr<OpenedFile> file) const
{
    if (m_open.size() >= kOpenDataFiles)
        m_open.erase(m_open.begin());
    m_open.emplace_back(index, std::move(file));
}

template <typename F> void ImageSource::walk(int first, int count, F&& f) const
{
    int at = first;
    const int end = first + count;
    while (at < end) {
        const auto span = std::find_if(m_spans.begin(), m_spans.end(),
            [at](const Span& sp) { return at >= sp.start && at < sp.start + sp.sectors; });
        if (span == m_spans.end())
            throw PlatformError(Reason::SectorInNoTrack, { m_shown, QString::number(at) });
        const int n = std::min(end, span->start + span->sectors) - at;
        // Sub-channel images give a run per sector: find the first by its start.
        const std::vector<qint64>& starts = span->runStarts;
        const std::vector<Run>& runs = *span->runs;
        qint64 from = qint64(at - span->start) * kBytesPerSector;
        qint64 want = qint64(n) * kBytesPerSector;
        size_t r
            = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        for (; want > 0 && r < runs.size(); ++r) {
            const Run& run = runs[r];
            const qint64 skip = from - starts[r];
            const qint64 length = std::min(run.bytes - skip, want);
            f(run, skip, length);
            want -= length;
            from += length;
        }
        // A track's runs that end before its sectors do leave silence.
        if (want > 0)
            f(Run {}, 0, want);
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
        const std::shared_ptr<OpenedFile> held = this->file(run.file);
        OpenedFile& file = *held;
        const qint64 from = run.offset + skip;
        // The decoder may be replaced under the lock by another reader: only the encoding,
        // which never changes, is looked at before it is taken.
        if (file.encoding == DataEncoding::Flac) {
            const std::lock_guard lock(m_decoding);
            if (from % 4 != 0 || length % 4 != 0)
                throw PlatformError(Reason::PositionOutsideFrames, { m_shown, file.shown });
            // A decoder that met damage stays lost in the stream: the next read, of this
            // sector again or of another track, starts from a new one.
            const auto failed = [&file](const PlatformError& failure) {
                // Made before the old one goes: a decoder that cannot be made leaves the old in
                // place, never a file without its decoder, whose bytes would be taken for samples.
                ::lseek(file.fd.get(), 0, SEEK_SET);
                file.flac = std::make_unique<sound::ModuleDecoder>(file.fd.get());
                throw failure;
            };
            if (!file.flac->seek(from / 4))
                failed(PlatformError(Reason::FlacUndecodable, { file.shown, file.flac->error() }));
            const qint64 frames = length / 4;
            if (file.flac->readShorts(reinterpret_cast<qint16*>(out), frames) != frames)
                failed(PlatformError(Reason::ShorterThanExpected, { file.shown }));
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

bool ImageSource::readsInParallel() const
{
    return std::none_of(m_files.begin(), m_files.end(),
        [](const DataFacts& f) { return f.encoding == DataEncoding::Flac; });
}

std::optional<std::vector<ByteRange>> ImageSource::ranges(int first, int count) const
{
    std::vector<ByteRange> ranges;
    bool plain = true;
    walk(first, count, [this, &ranges, &plain](const Run& run, qint64 skip, qint64 length) {
        if (run.file < 0) {
            ranges.push_back({ -1, 0, length, false, nullptr });
            return;
        }
        const DataFacts& facts = m_files[size_t(run.file)];
        if (facts.encoding == DataEncoding::Flac) {
            plain = false;
            return;
        }
        if (!plain)
            return;
        // The range holds its file open as long as it lives.
        std::shared_ptr<OpenedFile> held = file(run.file);
        const int fd = held->fd.get();
        ranges.push_back({ fd, facts.start + run.offset + skip, length,
            facts.encoding == DataEncoding::Big, std::move(held) });
    });
    if (!plain)
        return std::nullopt;
    return ranges;
}

} // namespace conwav::disc
