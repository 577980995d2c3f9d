#include "extraction/rules.h"

namespace conwav::rules {

std::optional<QString> nomwav(const QString& entry)
{
    Q_UNUSED(entry);
    return std::nullopt;
}

} // namespace conwav::rules
