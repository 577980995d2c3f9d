#include "platform/disc/source.h"

namespace conwav::disc {

DiscSource::~DiscSource() = default;

std::optional<std::vector<ByteRange>> DiscSource::ranges(int, int) const
{
    return std::nullopt;
}

} // namespace conwav::disc
