#include "platform/ui/fontwarmup.h"

#include <fontconfig/fontconfig.h>

namespace conwav::ui {

FontWarmUp::FontWarmUp()
    : m_thread([] { FcInit(); })
{
}

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace conwav::ui
