#pragma once

#include <QLoggingCategory>

// Off by default; QT_LOGGING_RULES="conwav.sound.debug=true" shows what the player does.
Q_DECLARE_LOGGING_CATEGORY(lcSound)
