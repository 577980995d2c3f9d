#include "platform/files/volume.h"

#include "platform/disc/discvolume.h"
#include "platform/error.h"
#include "platform/files/audiodisc.h"
#include "platform/files/drivetable.h"
#include "platform/files/foldervolume.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace conwav::files {

QString noSuchFile(const QString& dosPath)
{
    return QStringLiteral("« %1 » n'existe pas").arg(dosPath);
}

QString frenchSystemReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("pas de droit de lecture");
    case ENOENT:
        return QStringLiteral("n'existe pas");
    case ENOTDIR:
        return QStringLiteral("n'est pas un dossier");
    case EIO:
        return QStringLiteral("erreur de lecture du support");
    case ENOMEDIUM:
        return QStringLiteral("pas de disque");
    default:
        return QStringLiteral("erreur système (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

// An audio disc has no native path: nothing of it can be opened by name or created.
QByteArray Volume::nativePath(const VolumePath& path) const
{
    throw PlatformError(noSuchFile(path.shown));
}

QByteArray Volume::nativePathNew(const VolumePath& path) const
{
    throw PlatformError(noSuchFile(path.shown));
}

namespace {

class WholePathFolder final : public VolumeFolder {
public:
    WholePathFolder(const Volume& volume, const VolumePath& path)
        : m_volume(volume)
        , m_path(path)
    {
    }

    VolumeStat stat(const QString& name) const override
    {
        return m_volume.stat(m_path.child(name));
    }

private:
    const Volume& m_volume;
    const VolumePath m_path;
};

} // namespace

std::unique_ptr<VolumeFolder> Volume::folder(const VolumePath& path) const
{
    return std::make_unique<WholePathFolder>(*this, path);
}

namespace {

// What an audio disc drive reads from: an optical drive's device when no disc of it is mounted
// (an audio CD cannot be), or a disc image or CD device mapped on the letter. Empty otherwise.
QByteArray discSource(const Drive& drive)
{
    if (drive.kind == Drive::Kind::Optical && drive.root.isEmpty())
        return drive.device;
    struct stat st;
    if (drive.root.isEmpty() || ::stat(drive.root.constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode) && disc::isDiscImage(drive.root))
        return drive.root;
    if (S_ISBLK(st.st_mode) && disc::isCdDevice(drive.root))
        return drive.root;
    return {};
}

} // namespace

std::unique_ptr<VolumeFile> Volume::openForWorker(const VolumePath&) const
{
    return nullptr;
}

std::shared_ptr<Volume> machineVolume(const Drive& drive)
{
    const QByteArray source = discSource(drive);
    if (source.isEmpty())
        return std::make_shared<FolderVolume>(drive.root);
    disc::ReadOptions options = disc::ReadOptions::user();
    options.offset = drive.readOffset;
    return std::make_shared<AudioDiscVolume>(
        [source, options] { return disc::DiscVolume::open(source, options); }, source);
}

} // namespace conwav::files
