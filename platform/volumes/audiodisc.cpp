#include "platform/volumes/audiodisc.h"

#include "platform/disc/discvolume.h"
#include "platform/disc/qualitytree.h"
#include "platform/disc/toc.h"
#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/printable.h"
#include "platform/verify/check.h"

#include <algorithm>

namespace conwav::volumes {

using namespace conwav::files;

namespace {

class DiscFile final : public VolumeFile {
public:
    DiscFile(std::shared_ptr<disc::DiscVolume> disc, QStringList path)
        : m_disc(std::move(disc))
        , m_path(std::move(path))
    {
    }
    // Made from the disc's audio as it is read.
    void copyTo(int fd) override { m_disc->writeFile(m_path, fd); }

private:
    std::shared_ptr<disc::DiscVolume> m_disc;
    QStringList m_path;
};

// A track of a CD whose audio is kept: made from the kept audio alone, reading no sector.
class KeptFile final : public VolumeFile {
public:
    KeptFile(std::shared_ptr<disc::DiscVolume> disc, QStringList path)
        : m_disc(std::move(disc))
        , m_path(std::move(path))
    {
    }
    void copyTo(int fd) override
    {
        if (!m_disc->writeKeptFile(m_path, fd))
            throw NotMadeAhead();
    }

private:
    std::shared_ptr<disc::DiscVolume> m_disc;
    QStringList m_path;
};

// "3 min 25 s", "45 s": a track's length to the nearest second, as a listener says it.
QString lengthText(int sectors)
{
    const int seconds = (std::max(sectors, 0) + 37) / 75;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace

AudioDiscVolume::AudioDiscVolume(Opener open, QByteArray name)
    : m_open(std::move(open))
    , m_name(std::move(name))
{
}

AudioDiscVolume::~AudioDiscVolume() = default;

const std::shared_ptr<disc::DiscVolume>& AudioDiscVolume::disc(bool fresh) const
{
    if (fresh || !m_disc) {
        m_disc.reset();
        try {
            m_disc = m_open();
        } catch (const PlatformError& e) {
            qCDebug(lcFiles) << "no disc in" << m_name << e.reason();
            throw;
        }
    }
    return m_disc;
}

QString AudioDiscVolume::title() const
{
    // A disc without a title of its own is labelled "CD audio", as an optical drive is.
    const QString label = m_disc ? m_disc->label() : QString();
    return label == QStringLiteral("CD audio") ? QString() : label;
}

QString AudioDiscVolume::description(const VolumePath& path) const
{
    if (!m_disc || path.components.size() != 1)
        return QString();
    const QString& name = path.components.first();
    for (const disc::Track& track : m_disc->tracks()) {
        if (name.compare(disc::trackName(track.number, "cda"), Qt::CaseInsensitive) != 0)
            continue;
        QString title;
        for (const disc::TocTrack& t : m_disc->toc().tracks) {
            if (t.number == track.number)
                title = printable(t.title.simplified());
        }
        const QString length = lengthText(track.sectors);
        return title.isEmpty() ? length : title + QStringLiteral(", ") + length;
    }
    return QString();
}

void AudioDiscVolume::conversionEnded() const
{
    verify::reportAfterConversion(m_disc);
}

QStringList AudioDiscVolume::files(const VolumePath& folder) const
{
    QStringList names;
    for (const disc::Entry& e : disc(folder.components.isEmpty())->list(folder.components)) {
        if (!e.folder)
            names.append(e.name);
    }
    return names;
}

VolumeStat AudioDiscVolume::stat(const VolumePath& path) const
{
    // From the disc's table of contents: nothing is read.
    const auto entry = disc(false)->stat(path.components);
    if (!entry)
        throw PlatformError(Reason::NoSuchFile, { path.shown });
    VolumeStat s;
    s.type = entry->folder ? VolumeStat::Type::Folder : VolumeStat::Type::File;
    s.size = entry->size;
    return s;
}

std::unique_ptr<VolumeFile> AudioDiscVolume::open(const VolumePath& path) const
{
    const std::shared_ptr<disc::DiscVolume>& d = disc(false);
    const auto entry = d->stat(path.components);
    if (!entry || entry->folder)
        throw PlatformError(Reason::NotAFile, { path.shown });
    return std::make_unique<DiscFile>(d, path.components);
}

std::unique_ptr<VolumeFile> AudioDiscVolume::openForWorker(const VolumePath& path) const
{
    const std::shared_ptr<disc::DiscVolume>& d = disc(false);
    if (d->isDrive())
        return d->isKept(path.components) ? std::make_unique<KeptFile>(d, path.components)
                                          : nullptr;
    // An image of plain files is read by every worker at once from the volume already open,
    // as the copies made in their turn are: opening the sheet again for each copy took longer
    // than many a track's copy. A FLAC file's decoder takes one reader at a time: each worker
    // then reads from an image of its own.
    if (d->readsInParallel())
        return open(path);
    std::shared_ptr<disc::DiscVolume> own = m_open();
    const auto entry = own->stat(path.components);
    if (!entry || entry->folder)
        throw PlatformError(Reason::NotAFile, { path.shown });
    return std::make_unique<DiscFile>(std::move(own), path.components);
}

} // namespace conwav::volumes
