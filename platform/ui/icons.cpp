#include "platform/ui/icons.h"

#include <QPixmap>

namespace conwav::ui {

namespace {

// The images are compiled in and read straight from their XPM text: going through an image file
// would make the image reader look at every image format plug-in at start-up.
#include "resources/icons/compact-disc-16.xpm"
#include "resources/icons/compact-disc-32.xpm"

} // namespace

QIcon compactDiscIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap(compact_disc_32));
    icon.addPixmap(QPixmap(compact_disc_16));
    return icon;
}

} // namespace conwav::ui
