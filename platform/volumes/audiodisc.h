#pragma once

#include "platform/files/volume.h"

#include <functional>
#include <memory>

namespace conwav::disc {
class DiscVolume;
}

namespace conwav::volumes {

// An audio disc as a volume: a CD in a drive, or a disc image. Its track entries and quality
// folders come from platform/disc and have no native path. The disc is opened on first use and
// kept; listing the root opens it again, since choosing the drive is how a user asks for a disc
// put in since to be read.
class AudioDiscVolume final : public files::Volume {
public:
    using Opener = std::function<std::unique_ptr<disc::DiscVolume>()>;
    // `name` names the device or image in logs.
    AudioDiscVolume(Opener open, QByteArray name);
    ~AudioDiscVolume() override;

    QStringList files(const files::VolumePath& folder) const override;
    files::VolumeStat stat(const files::VolumePath& path) const override;
    std::unique_ptr<files::VolumeFile> open(const files::VolumePath& path) const override;
    // A track of an image is made from a volume opened apart for it; a track of a CD only when
    // its audio is kept, from the kept audio, which reads nothing of the drive.
    std::unique_ptr<files::VolumeFile> openForWorker(const files::VolumePath& path) const override;
    QString title() const override;
    // A track entry of the root: its title, where the disc gives one, and its length from the
    // table of contents.
    QString description(const files::VolumePath& path) const override;
    void conversionEnded() const override;

private:
    const std::shared_ptr<disc::DiscVolume>& disc(bool fresh) const;

    Opener m_open;
    QByteArray m_name;
    mutable std::shared_ptr<disc::DiscVolume> m_disc;
};

} // namespace conwav::volumes
