#pragma once

// Opening the files of a disc image, which come from strangers: the sheet itself, and the data
// files that it names, found only below the sheet's folder. Every file is opened
// O_RDONLY | O_NONBLOCK | O_CLOEXEC and checked to be a regular file before its first read, so
// that a FIFO or a device never blocks nor feeds the program. Failures throw PlatformError with
// a French reason.
//
// A data file's name (either separator, '/' or '\'): a relative name is looked for below the
// sheet's folder, component by component, exactly, else without regard to case; then by its
// last component beside the sheet. An absolute name (also "C:\Musique\album.bin") is looked for
// by its last component beside the sheet. ".." never climbs and no symbolic link is followed, so
// nothing outside the sheet's folder and its sub-folders is read. A name that is not UTF-8 is
// tried as its bytes, then as UTF-8 re-encoded from Windows-1252.

#include "platform/disc/toc.h"
#include "platform/floor/fd.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

namespace conwav::sound {
class ModuleDecoder;
}

namespace conwav::disc {

// A regular file opened for reading, never blocking; its size in `size`.
Fd openRegularFile(const QByteArray& path, qint64* size = nullptr);
// A whole sheet, refused above `limit` bytes.
QByteArray readSheetFile(const QByteArray& path, qint64 limit = kMaxSheetBytes);
// `length` bytes at `offset`, or the reason (`shown` names the file in it).
void preadAll(int fd, char* out, qint64 length, qint64 offset, const QString& shown);

// What the first opening of a data file learnt: where its audio lies (`bytes` bytes from
// `start` in the file: raw data, a WAVE file's PCM data; or the decoded samples of a FLAC file),
// and which file it was.
struct DataFacts {
    DataEncoding encoding = DataEncoding::Little;
    qint64 start = 0;
    qint64 bytes = 0;
    QString shown; // the name as the sheet gives it, for reasons
    // As first checked: a file opened again must be this same file, of this same size.
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
};

// A data file ready to be read.
struct OpenedFile : DataFacts {
    Fd fd;
    std::unique_ptr<sound::ModuleDecoder> flac; // decoded in the sound module; goes before fd

    OpenedFile() = default;
    OpenedFile(OpenedFile&& o) noexcept;
    OpenedFile& operator=(OpenedFile&&) = delete;
    ~OpenedFile();
};

// `fd`, opened again for the data file that `first` tells of, checked to be that same file and
// ready to be read (its decoder made again where it is FLAC); a file replaced or changed in size
// since is refused.
OpenedFile reopened(Fd fd, const DataFacts& first);

// The folder a sheet lies in, held open so that every name is resolved below it.
class SheetFolder {
public:
    explicit SheetFolder(const QByteArray& sheetPath);
    // The file a sheet names, opened and checked to be a regular file.
    Fd open(const QByteArray& name) const;
    // Opened, checked and measured by its encoding (a WAVE file must hold PCM 16-bit stereo at
    // 44100 Hz; a FLAC file likewise, also when the sheet calls it WAVE, as many programs do).
    OpenedFile openData(const DataFile& file) const;

private:
    Fd m_folder;
};

} // namespace conwav::disc
