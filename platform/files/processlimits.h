#pragma once

namespace conwav::files {

// Raises the soft limit of open files to the hard limit, as long-running desktop programs do: a
// sheet may name a data file for each of its 99 tracks, and the copies made ahead each hold
// their own. Nothing changes where the limit cannot be read or raised.
void raiseOpenFileLimit();

} // namespace conwav::files
