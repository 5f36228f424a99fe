// The documentation index: which names the language offers, read from the
// documentation every registered package carries. Completion proposes them,
// the highlighter colours the global built-ins, the static checker accepts
// them as defined and package varno lists them.
//
// Invariants: the index is built once per process by initLangDocs (callers
// arriving during the build wait for it) and never changes afterwards, so
// every reader runs without a lock. Before the build, every question gets
// the empty answer (isBuiltin is false). Lists are returned as copies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/api.h"

namespace varno {

// Builds the index the first time; later calls do nothing.
void initLangDocs();

// Every documentation entry of every registered package, in registration
// order.
std::vector<DocEntry> apiEntries();
// The entries of methods (owner:name), in index order.
std::vector<DocEntry> methodEntries();
// The functions whose owner is the package (sameName), in index order.
std::vector<DocEntry> membersOf(std::string_view package);
// The registered packages' names except "base", as registered.
std::vector<std::string> packageNames();

// The name is a global built-in function, a package other than "base",
// "sisinon" or "session", in any case (Unicode upper-case forms compared).
bool isBuiltin(std::string_view name);
// Equal without regard to case: ASCII folding first, then the Unicode
// upper-case forms.
bool sameName(std::string_view a, std::string_view b);

}  // namespace varno
