#pragma once

#include <QString>
#include <QWidget>

namespace conwav::files {
class FileSystem;
}
namespace conwav::sound {
class Player;
}

namespace conwav::ui {

// The hidden media control: a file name, string commands ("open", "play", "stop", "close"),
// a time format and the open file's length. A command that fails throws PlatformError;
// "stop" and "close" never fail.
class MMControl : public QWidget {
    Q_OBJECT
public:
    // The player may be null: then "open" and "play" fail.
    MMControl(const files::FileSystem* files, sound::Player* player, QWidget* parent = nullptr);

    QString FileName() const { return m_fileName; }
    void setFileName(const QString& path) { m_fileName = path; }
    void setCommand(const QString& command);
    void setTimeFormat(qint32 format);
    qint32 Length() const;

private:
    const files::FileSystem* m_files;
    sound::Player* m_player;
    QString m_fileName;
    qint32 m_timeFormat = 0;
};

} // namespace conwav::ui
