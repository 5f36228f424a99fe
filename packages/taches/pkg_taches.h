// Module pkg_taches: registers the packages tache (cooperative tasks and
// channels) and fil (threads running interpreters of their own).
#pragma once

namespace varno {

// Module initialiser: registers tache, then fil, neither opened
// automatically. Start-up calls it once, after pkg_firebird; later calls do
// nothing.
void initTaches();

}  // namespace varno
