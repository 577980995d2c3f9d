#include "platform/sound/log.h"

Q_LOGGING_CATEGORY(lcSound, "conwav.sound", QtWarningMsg)
