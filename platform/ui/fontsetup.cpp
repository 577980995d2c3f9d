#include "platform/ui/fontsetup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace conwav::ui {

FontSetup::FontSetup() noexcept
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself at the first font.
    }
}

FontSetup::~FontSetup()
{
    wait();
}

void FontSetup::wait() noexcept
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace conwav::ui
