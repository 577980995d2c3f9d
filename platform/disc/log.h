#pragma once

#include <QLoggingCategory>

// Off by default; QT_LOGGING_RULES="conwav.disc.debug=true" shows libcdio's messages and reads.
Q_DECLARE_LOGGING_CATEGORY(lcDisc)

namespace conwav::disc {

// libcdio writes to stderr until it has a handler; this routes it to lcDisc. Idempotent.
void installCdioLogHandler();

} // namespace conwav::disc
