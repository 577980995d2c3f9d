#pragma once

#include "app/commandline.h"

namespace conwav {

// conwav --check SOURCE: reads the disc once (a CD through its kept audio), prints its table of
// contents, its ids and each track's checksums with their verification against the AccurateRip
// database (platform/verify/check.h gives the report), in French, on standard output. SOURCE is
// a CD device, a disc image, or a drive letter: a --drive mapping of the command line, else the
// machine's optical drives from E:. Returns 0 when every track is accurate, 1 when one is not,
// 2 when the disc could not be checked (no disc, a read that failed, no answer from the
// database), after saying why on standard error.
int runCheck(const CommandLine& command);

} // namespace conwav
