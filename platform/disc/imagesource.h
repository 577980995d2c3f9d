#pragma once

#include "platform/disc/image.h"
#include "platform/disc/imagefiles.h"
#include "platform/disc/source.h"
#include "platform/disc/toc.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

namespace conwav::disc {

// A disc image read by our own readers: its table of contents from the sheet, its sectors
// with pread from the data files, following the table's runs (silence where a run has no file,
// big-endian files swapped, FLAC decoded by libsndfile). read() and ranges() may be called from
// several threads at once.
//
// Its data files are opened to be measured as the sheet is read, and from then on only when they
// are read: a few stay open at a time, whatever the sheet's count. A file opened again must be
// the one first checked (same file, same size); a track that needs one replaced since fails.
class ImageSource final : public DiscSource {
public:
    // Throws PlatformError with the French reason, naming the image.
    static std::unique_ptr<ImageSource> open(const QByteArray& path, ImageKind kind);

    const Toc& toc() const { return m_toc; }
    // Sectors of audio tracks, and of the first one's pregap where the image holds it;
    // anything else throws.
    void read(int first, int count, int16_t* samples) override;
    std::optional<std::vector<ByteRange>> ranges(int first, int count) const override;
    // No data file is decoded: FLAC decoders are taken one at a time.
    bool readsInParallel() const override;

private:
    // One file per track, twice over for sheets that keep each pregap in a file of its own.
    static constexpr int kMaxDataFiles = 2 * kMaxTracks + 2;
    // Data files left open between reads: a track's file and the next one's pregap. A file being
    // read stays open while it is, so the program's open files go with its workers, whether
    // each reads from an image of its own or all from one.
    static constexpr size_t kOpenDataFiles = 2;

    ImageSource() = default;
    // The reader of each kind of image: one of the members below.
    using Reader = void (ImageSource::*)(const QByteArray& path);
    static Reader readerOf(ImageKind kind);
    void openCue(const QByteArray& path);
    void openToc(const QByteArray& path);
    void openNrg(const QByteArray& path);
    // A sheet that names its data files, read by `read`.
    void openSheet(const QByteArray& path, Toc (*read)(const QByteArray&, const DataFileLookup&));
    // Calls `f(run, skip, length)` for each part of the sectors, in order: `length` bytes of the
    // run from `skip` bytes into it.
    template <typename F> void walk(int first, int count, F&& f) const;
    // Data file `index`, open: from those left open, or opened again.
    std::shared_ptr<OpenedFile> file(int index) const;
    // Left open, in place of the one least recently read when kOpenDataFiles are; under m_opening.
    void keepOpen(int index, std::shared_ptr<OpenedFile> file) const;

    Toc m_toc;
    QByteArray m_path; // the sheet, or the Nero image
    std::vector<DataFacts> m_files;
    std::vector<QByteArray> m_names; // as the sheet names each data file; none for a Nero image
    mutable std::mutex m_opening;
    mutable std::vector<std::pair<int, std::shared_ptr<OpenedFile>>> m_open; // last read last
    // Sectors that hold audio: the audio tracks, and before them what the image holds of the
    // first track's pregap.
    struct Span {
        int start = 0;
        int sectors = 0;
        const std::vector<Run>* runs = nullptr; // in m_toc
        std::vector<qint64> runStarts; // where each run starts in the span
    };
    std::vector<Span> m_spans;
    QString m_shown;
    std::mutex m_decoding; // libsndfile's FLAC decoders; raw and WAVE files are read with pread
};

} // namespace conwav::disc
