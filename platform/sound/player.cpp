#include "platform/sound/player.h"
