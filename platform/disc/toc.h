#pragma once

// A disc image's table of contents, as our own image readers give it.
//
//   DataFileLookup lookup = ...;            // says how many audio bytes a named file holds
//   Toc toc = readCueSheet(sheetBytes, lookup);          // or readCdrdaoToc(...)
//   Toc toc = readNrg(chunkBytes, chunkOffset, imageBytes);
//
// The readers are pure functions from bytes to a Toc: they open no file. Whatever a sheet says
// of its data files they learn through the lookup, which the opening layer (or a test, or a
// fuzzer) supplies. Every limit is checked before anything is allocated: at most kMaxTracks
// tracks, a sheet of at most kMaxSheetBytes, every chunk inside the image, every run of bytes
// inside its data file's real size, times non-negative and increasing. Anything else throws
// PlatformError with a French reason, shown to the user as it stands.
//
// Positions follow the Red Book: LBA 0 is 00:02:00; silence that the sheet inserts (a cue
// PREGAP or POSTGAP, a cdrdao SILENCE or ZERO) occupies sectors on the disc and moves every later
// start; a track runs from its INDEX 01 to the next track's INDEX 01 (its pregap, INDEX 00 or
// START, belongs to it on the disc but is counted in the track before it, as players do; a data
// track's pregap holds data, and no audio track plays it), the last one to the end of its data;
// on a CD-Extra disc (audio, then a data track in a second session) the last audio track stops
// kSessionGapSectors before the data track.

#include "platform/disc/cd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

namespace conwav::disc {

constexpr int kMaxTracks = 99;
constexpr qint64 kMaxSheetBytes = 1 << 20;

// How a data file's bytes give the disc's 16-bit stereo samples.
enum class DataEncoding {
    Little, // raw samples, little endian (cue BINARY, Nero)
    Big, // raw samples, big endian (cue MOTOROLA, cdrdao raw audio files)
    Wave, // a RIFF WAVE file; its audio bytes are its PCM data, little endian
    Flac, // a FLAC file; its audio bytes are its decoded samples as 16-bit little endian
};

// A file that a sheet names, as it names it.
struct DataFile {
    QByteArray name; // the bytes between the quotes, separators as written ('/' or '\')
    DataEncoding encoding = DataEncoding::Little;
    qint64 bytes = 0; // its audio bytes, as the lookup gave them
};

// Part of a track's audio: `bytes` bytes of silence (file == -1), or of a data file's audio from
// `offset` (bytes from the start of that file's audio, not of the file on disk).
struct Run {
    int file = -1; // index in Toc::files
    qint64 offset = 0;
    qint64 bytes = 0;
};

// Adds `run` to `runs`, joined to the last one when it continues it: the same file from the next
// byte, or silence after silence.
inline void appendRun(std::vector<Run>& runs, const Run& run)
{
    Run* last = runs.empty() ? nullptr : &runs.back();
    if (last && last->file == run.file
        && (run.file < 0 || last->offset + last->bytes == run.offset))
        last->bytes += run.bytes;
    else
        runs.push_back(run);
}

struct TocTrack {
    int number = 0; // 1..99, as the sheet numbers it (consecutive from the first)
    bool audio = true;
    int start = 0; // LBA of INDEX 01
    int sectors = 0; // from INDEX 01 to the end of the track as played
    int pregap = 0; // sectors before `start` that are this track's pregap (INDEX 00, START, PREGAP)
    // For an audio track: where its sectors from `start` come from, in order, summing to exactly
    // sectors * kBytesPerSector bytes. Empty for a data track.
    std::vector<Run> runs;
    QString isrc;
    QString title; // the track's own (cue TITLE after TRACK, CD-Text TITLE), empty when none
};

struct Toc {
    std::vector<DataFile> files;
    std::vector<TocTrack> tracks; // in disc order, at least one
    int leadOut = 0; // LBA one past the last sector of the disc
    // When the first track is audio and starts after LBA 0, and the image holds what comes
    // before it: where those sectors (LBA 0 up to its start) come from, as a track's runs,
    // silence where the sheet inserts it. Empty otherwise. A hidden track may be there.
    std::vector<Run> hidden;
    QString title; // the disc's title (cue TITLE, CD-Text TITLE, Nero CDTX), empty when none
    QString performer;
    QString catalog;
};

// Called once for each file a sheet names, in the sheet's order: the number of audio bytes it
// holds (the file's size for raw data, the PCM data's size for WAVE, the decoded size for FLAC).
// Throws PlatformError with the French reason when the file is missing or cannot be used.
using DataFileLookup = std::function<qint64(const DataFile&)>;

Toc readCueSheet(const QByteArray& sheet, const DataFileLookup& lookup);
Toc readCdrdaoToc(const QByteArray& text, const DataFileLookup& lookup);
// chunks: the image's bytes from chunkOffset (where its chunk table starts, as its footer says)
// to its end, footer included. The Toc has one file, the image itself, named "" and read raw.
Toc readNrg(const QByteArray& chunks, qint64 chunkOffset, qint64 imageBytes);
// Where a Nero image's chunk table starts, from its footer: `tail` is the image's last 12 bytes
// (all of it when shorter), imageBytes its size. Throws PlatformError when there is no footer,
// when it points outside the image, or when the table would be larger than kMaxSheetBytes; the
// bytes from there to the end are what readNrg takes.
qint64 nrgChunkOffset(QByteArrayView tail, qint64 imageBytes);

} // namespace conwav::disc
