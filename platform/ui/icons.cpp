#include "platform/ui/icons.h"

#include <QString>

namespace conwav::ui {

namespace {

QIcon twoSizes(const QString& name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1-32.xpm").arg(name), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/%1-16.xpm").arg(name), QSize(16, 16));
    return icon;
}

} // namespace

QIcon compactDiscIcon()
{
    return twoSizes(QStringLiteral("compact-disc"));
}

} // namespace conwav::ui
