#include "platform/ui/mmcontrol.h"

#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/sound/player.h"

namespace conwav::ui {

MMControl::MMControl(const files::FileSystem* files, sound::Player* player, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
    , m_player(player)
{
}

void MMControl::setCommand(const QString& command)
{
    if (command == u"stop") {
        if (m_player)
            m_player->stop();
    } else if (command == u"close") {
        if (m_player)
            m_player->close();
    } else if (command == u"open") {
        if (!m_player || !m_files)
            throw PlatformError(Reason::NoSoundPlayer);
        m_player->open(m_files->resolve(m_fileName));
    } else if (command == u"play") {
        if (!m_player)
            throw PlatformError(Reason::NoSoundPlayer);
        m_player->play();
    } else {
        throw PlatformError(Reason::UnknownCommand, { command });
    }
}

void MMControl::setTimeFormat(qint32 format)
{
    if (format != 0)
        throw PlatformError(Reason::UnsupportedTimeFormat, { QString::number(format) });
    m_timeFormat = format;
}

qint32 MMControl::Length() const
{
    if (!m_player)
        throw PlatformError(Reason::NothingOpen);
    const qint64 ms = m_player->lengthMs();
    if (ms > std::numeric_limits<qint32>::max())
        throw PlatformError(Reason::LengthOutOfRange);
    return qint32(ms);
}

} // namespace conwav::ui
