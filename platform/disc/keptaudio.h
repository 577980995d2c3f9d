#pragma once

// The audio read from physical drives, kept so that each disc is read once: every further
// quality, and every repeated conversion, of a kept track reads no sector.
//
//   $XDG_CACHE_HOME/conwav/            (else ~/.cache/conwav; owner-only, never through a link)
//     3f0c…e1/                         one folder per disc: a hash of its whole table of contents
//       toc                            the key itself, compared on every use
//       01.pcm                         track 1 as read (read offset applied): 16-bit stereo
//                                      samples in this machine's byte order, sectors * 2352 bytes
//       01.sum                         a 64-bit check of each 64-sector chunk of 01.pcm
//
// A track is kept only when it was read whole: it is written under a hidden name and named when
// its last sector is in. A kept track is checked chunk by chunk as it is read back; one that
// fails its check, or has the wrong size, is removed and read from the drive again. The folder
// holds at most `limit` bytes (2 GiB unless told otherwise): after a track is kept, the discs
// used least recently go first (not one that another running program is keeping a track of:
// its pending files are locked). Nothing kept changes a file's bytes. Failures to keep are
// logged to "conwav.disc" and otherwise ignored: the conversion goes on without.

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace conwav::disc {

constexpr qint64 kDefaultKeptBytes = qint64(2) << 30;
// Chunks of this many sectors are written, checked and read back.
constexpr int kKeptChunkSectors = 64;

// $XDG_CACHE_HOME/conwav, else ~/.cache/conwav.
QByteArray keptAudioPath();

class KeptAudio {
public:
    // The folder is made (owner-only) when missing; a folder that is a link, belongs to someone
    // else, or cannot be made, keeps nothing. `discKey` is the disc's whole table of contents
    // and anything else that changes the audio read (the read offset), as text.
    KeptAudio(
        const QByteArray& folder, const QByteArray& discKey, qint64 limit = kDefaultKeptBytes);
    ~KeptAudio();
    KeptAudio(const KeptAudio&) = delete;
    KeptAudio& operator=(const KeptAudio&) = delete;

    bool usable() const { return m_base >= 0; }
    // This disc's folder, for messages.
    const QByteArray& path() const { return m_path; }
    // Writes `bytes` as the file `name` of this disc's folder, replacing it whole (written
    // beside, then renamed): a note kept with the audio, such as its verification. False when it
    // cannot be written.
    bool writeNote(const QByteArray& name, const QByteArray& bytes);

    class Track {
    public:
        virtual ~Track() = default;
        // The next chunk (kKeptChunkSectors sectors, fewer at the end). Reading: false when the
        // kept copy turns out damaged (it is then removed). Writing: always true.
        virtual bool transfer(int16_t* samples, int sectors) = 0;
    };

    // The kept audio of a track of `sectors` sectors, ready to be read; null when there is none.
    std::unique_ptr<Track> find(int number, int sectors);
    // Starts keeping a track as it is read; commit() once it was read whole. Null when nothing
    // can be kept. Dropped without commit(), it leaves nothing behind.
    class Writer : public Track {
    public:
        virtual void commit() = 0;
    };
    std::unique_ptr<Writer> keep(int number, int sectors);

private:
    friend class KeptWriter;
    friend class KeptReader;
    void removeTrack(int number);
    // Marks this disc as used now: the last to go.
    void touch();
    // Removes the discs used least recently until the folder fits its limit, but never one that
    // a running program is keeping a track of; last of all, if it must, the track just kept.
    void makeRoom(int justKept);

    int m_base = -1; // the folder
    int m_disc = -1; // this disc's folder
    QByteArray m_name; // this disc's folder's name
    QByteArray m_path;
    qint64 m_limit;
};

} // namespace conwav::disc
