#pragma once

#include <QString>
#include <optional>

namespace conwav::rules {

// The WAV file of a track entry: its first character upper-cased, its last three replaced by
// "wav" ("piste01.cda" gives "Piste01.wav"). An entry shorter than four characters has none.
std::optional<QString> nomwav(const QString& entry);

} // namespace conwav::rules
