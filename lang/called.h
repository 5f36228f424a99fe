// Argument checks that name the function being called.
//
// A native function runs in a frame of its own that carries the name it
// was called by: the name of its row as the package registered it (fn,
// fns, a kind's method table). These forms of the checks of lang/api.h
// take that name instead of one typed at each call, so that an argument
// error always names what the script called, aliases and methods shared by
// several kinds included. They are for the native's own code, on its own
// thread, while it runs (a helper thread it started has no such frame).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

// The name of the innermost native call of this thread; "" outside any.
// It views the function value's name, kept alive by the caller until the
// call returns.
std::string_view calledName();

int64_t checkInt(Interp& ctx, const ValueList& args, int64_t pos);
double checkNum(Interp& ctx, const ValueList& args, int64_t pos);
std::string checkStr(Interp& ctx, const ValueList& args, int64_t pos);
std::string checkPath(Interp& ctx, const ValueList& args, int64_t pos);
LTable& checkTable(Interp& ctx, const ValueList& args, int64_t pos);
Value checkFunc(Interp& ctx, const ValueList& args, int64_t pos);
int64_t optInt(Interp& ctx, const ValueList& args, int64_t pos, int64_t def);
double optNum(Interp& ctx, const ValueList& args, int64_t pos, double def);
std::string optStr(Interp& ctx, const ValueList& args, int64_t pos, std::string def);
std::string optPath(Interp& ctx, const ValueList& args, int64_t pos, std::string def);
// Raises "argument n°pos invalide pour « <called name> » (detail)".
[[noreturn]] void argError(int64_t pos, std::string_view detail);

}  // namespace varno
