// Module pkg_taches: the packages tache (cooperative tasks and channels)
// and fil (threads running interpreters of their own), and the clock both
// of them wait by.
#pragma once

namespace varno {

// Module initialiser: registers tache, then fil, neither opened
// automatically. Start-up calls it once, after pkg_firebird; later calls do
// nothing.
void initTaches();

// Wall-clock time in seconds since the Unix epoch, with fractions: the time
// that deadlines and wake-up times of tache and fil are measured in.
double wallTime();

}  // namespace varno
