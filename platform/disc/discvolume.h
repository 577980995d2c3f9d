#pragma once

// An audio CD, or a disc image, seen as the volume the program reads its tracks from.
//
//   auto volume = disc::DiscVolume::open("/dev/sr0");        // or "album.cue", ".toc", ".nrg"
//   volume->label();                                        // "CD audio", or the CD-Text title
//   volume->list({});                                       // Piste01.cda ... Mono Stereo
//   volume->list({"mono", "8bit", "11025hz"});              // Piste01.wav ... (any case)
//   volume->stat({"Mono", "8Bit", "11025Hz", "Piste01.wav"})->size;   // from the TOC, instant
//   volume->writeFile({"Mono", "8Bit", "11025Hz", "Piste01.wav"}, fd); // reads and converts
//
// The root holds one 44-byte track entry per audio track, "PisteNN.cda", and the folders
// "Mono" | "Stereo" / "8Bit" | "16Bit" / "11025Hz" | "22050Hz" | "44100Hz"; each of the twelve
// leaves holds "PisteNN.wav" per audio track. NN is the track's number on the disc, two digits;
// data tracks are left out (a disc with only data tracks shows the twelve folders, empty).
// A hidden track comes first as "Piste00": when track 1 starts after the disc's first sector and
// what lies before it holds sound (not digital silence), it is track 0, from LBA 0 up to track
// 1. An image offers it when its files hold those sectors; a drive when it can read them, which
// opening the disc then does, up to their first sound (no hidden track, and a warning in
// "conwav.disc", when it cannot).
//
// Track entry (all little endian, 44 bytes):
//   "RIFF", 36, "CDDA", "fmt ", 24, version 1 (16 bits), track number (16 bits),
//   serial: the disc's freedb identifier (32 bits), first sector (LBA: 0 at 00:02:00, 32 bits),
//   length in sectors (32 bits), first sector as absolute time (frame, second, minute, 0; it
//   counts the 2-second lead-in, so track 1 reads 00:02:00), length as time (frame, second,
//   minute, 0).
//
// WAV file: the canonical 44-byte PCM header ("RIFF", 36 + data, "WAVE", "fmt ", 16, format 1,
// channels, rate, byte rate, block align, bits, "data", data bytes), then the track's audio:
// 16-bit stereo 44100 Hz exactly as on the disc; mono is the mean of the two channels (to the
// nearest step, halves to even); 22050 and 11025 Hz come from soxr (high quality); 8 bits are
// unsigned with triangular dither from a fixed seed (converter.h gives the generator), so the
// same file always has the same bytes, and digital silence stays 0x80. A track of N sectors has
// exactly N * 588 * rate / 44100 frames (soxr's output padded with silence or cut to that count),
// so every length is known from the table of contents without reading audio. The data chunk is
// not padded to an even length.
//
// Images are read by our own readers (platform/disc/toc.h gives the rules), never by libcdio:
// a .cue sheet (FILEs of type BINARY, MOTOROLA, WAVE or FLAC, one or many, laid end to end;
// PREGAP and POSTGAP are silence; the label is its TITLE), a cdrdao .toc (its CD-Text title is
// the label), a Nero .nrg (both footers; the image is its own data file). WAVE and FLAC files
// must hold 16-bit stereo at 44100 Hz. A sheet's files are found below its folder only
// (platform/disc/imagefiles.h gives the rules for names); every file is opened without
// blocking, checked to be a regular file, and read with pread. An image that places a track
// outside its files, or gives one no length, is refused with its French reason (also logged to
// "conwav.disc" at info level); no track is dropped without a word.
//
// Reading: an image is read as stored (a partial last sector of a file reads as silence). Every
// drive is read through the CdDrive interface (cddrive.h): the machine's drives through libcdio
// and cdio-paranoia (cdiodrive.h: verified reads, a bounded number of retries), the simulated
// drive as it is, each sector tried up to ReadOptions::attempts times. A sector that cannot be
// read after those retries fails the whole file. One builder (tracklist.h) turns an image's or a
// drive's table of contents into the tracks. This file orchestrates; the tree's names are in
// qualitytree.h, the writing of files in zerocopy.h.
//
// Read offset: with an offset of N samples, a track's output frame i is the disc's frame
// first * 588 + i + N; frames that fall before the disc's first audio sector or after its last
// one are silence (a mixed-mode disc's data track, the pregap of a track 1 that hides nothing).
// Lengths do not change. The offset comes from ReadOptions (--drive E:=/dev/sr0,offset=+6, also
// for images), else for a drive from drives.conf (drivesettings.h).
//
// Kept audio: what a drive read whole is kept (keptaudio.h), keyed by the disc's whole table of
// contents and the offset, so every further quality of a track reads no sector. Images are not
// kept: reading them again costs nothing.
// A drive's volume is not thread-safe: use it from one thread. An image's volume may write
// several files at once, from several threads, and so may volumes opened apart on the same image.
// Every failure throws PlatformError. libcdio's messages go to the "conwav.disc" logging category
// (off by default), never stderr.

#include "platform/disc/checksums.h"
#include "platform/disc/disctypes.h"
#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace conwav::disc {

class CdDrive;
class TrackChecksumStore;
struct DriveIdentity;
class DiscSource;
class KeptAudio;
struct Toc;

// How a disc is read, beyond what it holds.
struct ReadOptions {
    // In samples. Unset: a drive's own setting in `driveSettings`, else 0.
    std::optional<int> offset;
    // Where a drive's audio is kept; empty: nothing is kept.
    QByteArray keptAudio;
    qint64 keptBytes = qint64(2) << 30;
    QByteArray driveSettings; // a drives.conf; empty: none
    // Tries of each sector of a drive that is read as it is (not through cdio-paranoia).
    int attempts = 20;
    // Where each track's checksums go once its audio has passed whole (readAudio() below); the
    // volumes opened with the same options share it, so that a track made on a worker's own
    // volume counts too. Null: none are kept.
    std::shared_ptr<TrackChecksumStore> checksums;

    // The user's own: the kept audio in $XDG_CACHE_HOME/conwav, drives.conf in
    // $XDG_CONFIG_HOME/conwav.
    static ReadOptions user();
};

// The checksums of the tracks whose audio has passed whole, by track number, for one disc at a
// time: `disc` (its table of contents and read offset, as text) changing forgets the others'.
// Thread-safe.
class TrackChecksumStore {
public:
    void put(const QByteArray& disc, int number, const TrackChecksums& sums);
    std::optional<TrackChecksums> get(const QByteArray& disc, int number) const;

private:
    mutable std::mutex m_lock;
    QByteArray m_disc;
    std::map<int, TrackChecksums> m_sums;
};

// Receives a track's audio as it is read, in order: 16-bit stereo 44100 Hz, the read offset
// applied, the samples every WAV file of the track is made from.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // The track's audio starts. Called again when what came so far is to be forgotten: kept
    // audio found damaged part-way is read from the disc instead.
    virtual void begin() = 0;
    // The next `sectors` sectors (at most 64), 588 frames each, in the machine's byte order.
    virtual void take(const int16_t* samples, int sectors) = 0;
};

struct TestPeek;

class DiscVolume {
public:
    // A CD device (/dev/sr0) or an image file (.cue, cdrdao .toc, .nrg).
    static std::unique_ptr<DiscVolume> open(
        const QByteArray& deviceOrImage, const ReadOptions& options = {});
    // A drive given as such: the simulated drive of tests/support/simulateddrive.h.
    static std::unique_ptr<DiscVolume> openDrive(
        std::unique_ptr<CdDrive> drive, const ReadOptions& options);
    ~DiscVolume();
    DiscVolume(const DiscVolume&) = delete;
    DiscVolume& operator=(const DiscVolume&) = delete;

    QString label() const;
    // A CD in a drive rather than an image: read by one reader at a time, since a drive that
    // seeks between tracks is slower.
    bool isDrive() const;
    // An image whose files several threads read at once, each at full speed (no FLAC file,
    // whose decoders take turns): the workers of a conversion may all write from this volume.
    bool readsInParallel() const;
    const std::vector<Track>& tracks() const { return m_tracks; }

    // Folder components below the root ({} is the root), matched without regard to case.
    // Throws when the path is missing or is a file.
    std::vector<Entry> list(const QStringList& folder) const;
    // nullopt when nothing is there; {} gives the root.
    std::optional<Entry> stat(const QStringList& path) const;
    // Writes the whole file at fd's current position. Throws on any read or write failure,
    // after which fd holds part of the file.
    void writeFile(const QStringList& path, int fd) const;
    // Whether `path` is a WAV file of a track whose audio is kept from the drive, so that
    // writeKeptFile() makes it without reading the disc.
    bool isKept(const QStringList& path) const;
    // Writes a WAV file from the kept audio alone: no sector is read, so another thread may do
    // it while the drive is read for another track. False, with fd back where it was, when the
    // kept audio is gone or turns out damaged (it is then removed): writeFile() makes the file
    // from the disc. Throws on a write failure, or when the path is no WAV file.
    bool writeKeptFile(const QStringList& path, int fd) const;
    // Reads a track's audio whole into `sink`: from the kept audio when the track is kept, else
    // from the disc (a drive's then kept). Every file of a track but the exact copies that the
    // kernel makes from an image is made through here, so this is the one place where a track's
    // audio passes in order. Throws when a sector cannot be read, as writeFile() does.
    void readAudio(const Track& track, AudioSink& sink) const;
    // The whole table of contents, data tracks included.
    const Toc& toc() const { return *m_toc; }
    // The read offset applied, in samples.
    int readOffset() const { return m_offset; }
    // The image file the volume was opened on; empty for a drive.
    const QByteArray& imagePath() const { return m_imagePath; }
    // Writes a note (the verification's report) beside this disc's kept audio, replacing the
    // last; its path, or empty when nothing is kept.
    QByteArray writeKeptNote(const QByteArray& name, const QByteArray& bytes) const;
    // The checksums of the track's audio, once it has passed whole through readAudio() (in this
    // volume or one opened with the same options); nullopt before.
    std::optional<TrackChecksums> checksums(int number) const;

private:
    friend struct TestPeek; // tests/support/testpeek.h
    // A track's audio, 16-bit stereo 44100 Hz as on the disc, as ranges of the image's files in
    // order, for a copy that the kernel makes; nullopt where it is not stored as plain samples
    // (a drive, a FLAC file) or is read with an offset.
    std::optional<std::vector<ByteRange>> ranges(const Track& track) const;
    // `drive` is what the drive says it is, null for an image.
    DiscVolume(std::unique_ptr<DiscSource> source, const Toc& toc, const DriveIdentity* drive,
        const ReadOptions& options);
    // Once the tracks are known: the offset, and for a drive the kept audio. `starts` is every
    // track's start.
    void prepareReading(const ReadOptions& options, const DriveIdentity* drive,
        const std::vector<int>& starts, int leadOut);
    // Offers the sectors before track 1 as track 0 when they can be read and hold sound.
    void findHiddenTrack(const Toc& toc);
    // readAudio(), or from the kept audio alone when `keptOnly`: false when it is not there or
    // turns out damaged.
    bool passAudio(const Track& track, AudioSink& sink, bool keptOnly) const;

    std::unique_ptr<DiscSource> m_source;
    std::unique_ptr<Toc> m_toc;
    QByteArray m_imagePath;
    std::shared_ptr<TrackChecksumStore> m_checksums;
    QByteArray m_discKey; // the table of contents and the read offset
    std::vector<Track> m_tracks;
    QString m_label;
    quint32 m_serial = 0;
    int m_offset = 0; // samples
    int m_discStart = 0; // the first audio sector
    int m_discEnd = 0; // one past the last audio sector
    int m_attempts = 1;
    bool m_drive = false; // a CD drive, physical or simulated: one reader at a time
    std::unique_ptr<KeptAudio> m_kept;
};

// A regular file that is a disc image: by extension (.cue, .toc, .nrg, any case) or, whatever
// its name, by content (a cue sheet, a cdrdao table of contents, a Nero image).
bool isDiscImage(const QByteArray& path);
// A block device that libcdio takes for a CD drive (with or without a disc in it).
bool isCdDevice(const QByteArray& path);

} // namespace conwav::disc
