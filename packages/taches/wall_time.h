// Module wall_time: the clock that the packages tache and fil both wait by,
// kept apart so that neither registrar serves the other as a library.
#pragma once

namespace varno {

// Wall-clock time in seconds since the Unix epoch, with fractions: the time
// that deadlines and wake-up times of tache and fil are measured in.
double wallTime();

}  // namespace varno
