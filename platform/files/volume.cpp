#include "platform/files/volume.h"

#include "platform/error.h"
#include "platform/files/drivetable.h"
#include "platform/files/foldervolume.h"

namespace conwav::files {

// An audio disc has no native path: nothing of it can be opened by name or created.
QByteArray Volume::nativePath(const VolumePath& path) const
{
    throw PlatformError(Reason::NoSuchFile, { path.shown });
}

QByteArray Volume::nativePathNew(const VolumePath& path) const
{
    throw PlatformError(Reason::NoSuchFile, { path.shown });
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

std::unique_ptr<VolumeFile> Volume::openForWorker(const VolumePath&) const
{
    return nullptr;
}

std::shared_ptr<Volume> folderVolume(const Drive& drive)
{
    return std::make_shared<FolderVolume>(drive.root);
}

} // namespace conwav::files
