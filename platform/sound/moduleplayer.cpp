#include "platform/sound/moduleplayer.h"

#include "platform/error.h"
#include "platform/sound/log.h"

#include <exception>

namespace conwav::sound {

namespace {

using MakePlayer = Player* (*)();

// Forwards to the module's player, loading the module on the first "open".
class ModulePlayer : public Player {
public:
    explicit ModulePlayer(QStringList folders)
        : m_folders(std::move(folders))
    {
    }

    void open(const QByteArray& nativePath) override
    {
        load();
        forward([&] { m_player->open(nativePath); });
    }
    qint64 lengthMs() const override
    {
        if (!m_player)
            throw PlatformError(Reason::NothingOpen);
        qint64 ms = 0;
        forward([&] { ms = m_player->lengthMs(); });
        return ms;
    }
    void play() override
    {
        if (!m_player)
            throw PlatformError(Reason::NothingOpen);
        forward([&] { m_player->play(); });
    }
    void stop() noexcept override
    {
        if (m_player)
            m_player->stop();
    }
    void close() noexcept override
    {
        if (m_player)
            m_player->close();
    }

private:
    // An error from the module arrives as what it is, or as the standard exception it derives
    // from, never as anything the window's traps do not catch.
    template <typename Call> static void forward(Call call)
    {
        try {
            call();
        } catch (const PlatformError&) {
            throw;
        } catch (const std::exception& e) {
            throw PlatformError(Reason::SoundFailed, { QString::fromUtf8(e.what()) });
        }
    }

    void load()
    {
        if (m_player)
            return;
        const auto make
            = reinterpret_cast<MakePlayer>(moduleEntry("conwav_sound_make_player", m_folders));
        m_player.reset(make());
        if (!m_player)
            throw PlatformError(Reason::SoundModuleGivesNoPlayer);
    }

    QStringList m_folders;
    std::unique_ptr<Player> m_player;
};

} // namespace

std::shared_ptr<Player> makeDevicePlayer()
{
    return makeModulePlayer(programModuleFolders());
}

std::shared_ptr<Player> makeModulePlayer(const QStringList& folders)
{
    return std::make_shared<ModulePlayer>(folders);
}

} // namespace conwav::sound
