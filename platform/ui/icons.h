#pragma once

#include <QIcon>

namespace conwav::ui {

// The window icons, each in a 32x32 and a 16x16 image of 16 colours.
QIcon compactDiscIcon();

} // namespace conwav::ui
