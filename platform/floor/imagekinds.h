#pragma once

// The kinds of disc image the program opens, each told once: its extension, its MIME type, and
// whether the program's own MIME package declares that type (the shared MIME database has cue
// sheets and cdrdao toc files, not Nero images). Drive discovery, start-up, the command line and
// the disc layer take them from here; a test checks the desktop entry, the metainfo and the MIME
// package against this table. The disc layer pairs each kind with its reader (imagesource.cpp),
// and its build fails where a kind here has none.

#include <QString>
#include <QStringView>

#include <array>

namespace conwav {

enum class ImageKind { None, Cue, Toc, Nrg };

struct ImageKindInfo {
    ImageKind kind;
    const char* extension; // lower case, without its dot; matched without regard to case
    const char* mimeType;
    // The data file that goes with it in the texts that list the kinds ("bin" for "album.cue
    // and album.bin"), or none.
    const char* companion;
    // Set where the program's MIME package declares the type: its English and French comments.
    const char* mimeComment;
    const char* mimeCommentFr;
};

inline constexpr std::array kImageKinds = {
    ImageKindInfo { ImageKind::Cue, "cue", "application/x-cue", "bin", nullptr, nullptr },
    ImageKindInfo { ImageKind::Toc, "toc", "application/x-cdrdao-toc", nullptr, nullptr, nullptr },
    ImageKindInfo {
        ImageKind::Nrg, "nrg", "application/x-nrg", nullptr, "Nero CD image", "image de CD Nero" },
};

// The kind that a file name's extension names (any case), None for any other name.
inline ImageKind imageKindOfName(QStringView name)
{
    for (const ImageKindInfo& info : kImageKinds) {
        const QString dotted = u'.' + QString::fromLatin1(info.extension);
        if (name.size() > dotted.size() && name.endsWith(dotted, Qt::CaseInsensitive))
            return info.kind;
    }
    return ImageKind::None;
}

// The extensions as the French texts list them: ".cue, .toc, .nrg"; with `withCompanion`, each
// kind's companion beside it (".cue et .bin, .toc, .nrg").
inline QString imageExtensionList(bool withCompanion = false)
{
    QString list;
    for (const ImageKindInfo& info : kImageKinds) {
        if (!list.isEmpty())
            list += u", ";
        list += u'.' + QString::fromLatin1(info.extension);
        if (withCompanion && info.companion)
            list += u" et ."_qs + QString::fromLatin1(info.companion);
    }
    return list;
}

} // namespace conwav
