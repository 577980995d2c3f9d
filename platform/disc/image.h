#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

namespace conwav::disc {

enum class ImageKind { None, Cue, Toc, Nrg };

// By extension first (any case), then by content; None for anything but a regular file.
ImageKind imageKind(const QByteArray& path);

// libcdio 2.1 reads a cue sheet's audio from the .bin named after the cue, whatever its FILE
// line says, resolves a .toc's files against the current folder, and takes only ".cue" or
// ".CUE" (".toc", ".nrg" likewise) for a name. So an image is opened from a private folder
// that holds the names libcdio wants: "image.cue" and "image.bin" linked to the cue and its one
// BINARY file, "image.toc" rewritten with absolute file names, or "image.nrg" linked.
struct StagedImage {
    std::unique_ptr<QTemporaryDir> folder;
    QByteArray path; // what to hand to cdio_open
};

// Throws PlatformError with the reason (no FILE, a file that is not there, several files...).
StagedImage stageImage(const QByteArray& path, ImageKind kind);

} // namespace conwav::disc
