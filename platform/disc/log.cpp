#include "platform/disc/log.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <mutex>

Q_LOGGING_CATEGORY(lcDisc, "conwav.disc", QtWarningMsg)

namespace conwav::disc {

namespace {

void routeCdioMessage(cdio_log_level_t level, const char message[])
{
    // libcdio's warnings are about images and drives we handle ourselves (a short pregap, a
    // file it cannot stat): they are debugging help, not warnings to the user.
    if (level >= CDIO_LOG_ERROR)
        qCInfo(lcDisc, "libcdio: %s", message);
    else
        qCDebug(lcDisc, "libcdio: %s", message);
}

} // namespace

void installCdioLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(routeCdioMessage); });
}

} // namespace conwav::disc
