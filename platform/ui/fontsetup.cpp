#include "platform/ui/fontsetup.h"

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <system_error>
#include <utility>

namespace conwav::ui {

FontSetup::FontSetup(std::function<void()> after) noexcept
    : m_after(std::move(after))
{
    try {
        // The thread takes `after` itself: if it cannot start, `after` is still there for wait().
        m_thread = std::thread([this] {
            const std::function<void()> after = std::exchange(m_after, {});
            FcInit();
            if (after) {
                try {
                    after();
                } catch (...) {
                    m_failure = std::current_exception();
                }
            }
            // What the readings freed on the thread's own heap goes back to the system, instead
            // of staying resident, unused, at the window's first paint.
            malloc_trim(0);
        });
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself at the first font.
    }
}

FontSetup::~FontSetup()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FontSetup::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_after)
        std::exchange(m_after, {})();
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, {}));
}

} // namespace conwav::ui
