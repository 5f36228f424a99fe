/*
 * Supplies the called function's name to the argument checks: each wrapper reads it from the top
 * frame of the calling thread's stack, then hands over to the longer overload that does the
 * checking.
 */
#include "lang/called.h"

#include <utility>

#include "lang/interp.h"

namespace varno {

std::string_view calledName() {
  // Script frames carry their function's name too: only a native frame
  // (no prototype) is a call of a native function.
  const ExecCtx& x = ctx();
  // With no frame on the stack there is no top to read.
  if (x.depth == 0) return {};
  const Frame& top = x.top();
  return top.proto ? std::string_view() : top.name;
}

// The extra name argument selects the four-parameter overload; without it this would call itself
// forever. The parameter `ctx` hides the function ctx() here, which calledName reaches on its own.
int64_t checkInt(Interp& ctx, const ValueList& args, int64_t pos) { return checkInt(ctx, args, pos, calledName()); }
double checkNum(Interp& ctx, const ValueList& args, int64_t pos) { return checkNum(ctx, args, pos, calledName()); }
std::string checkStr(Interp& ctx, const ValueList& args, int64_t pos) { return checkStr(ctx, args, pos, calledName()); }
std::string checkPath(Interp& ctx, const ValueList& args, int64_t pos) {
  return checkPath(ctx, args, pos, calledName());
}
LTable& checkTable(Interp& ctx, const ValueList& args, int64_t pos) { return checkTable(ctx, args, pos, calledName()); }
Value checkFunc(Interp& ctx, const ValueList& args, int64_t pos) { return checkFunc(ctx, args, pos, calledName()); }
// The name goes before the default.
int64_t optInt(Interp& ctx, const ValueList& args, int64_t pos, int64_t def) {
  return optInt(ctx, args, pos, calledName(), def);
}
double optNum(Interp& ctx, const ValueList& args, int64_t pos, double def) {
  return optNum(ctx, args, pos, calledName(), def);
}
std::string optStr(Interp& ctx, const ValueList& args, int64_t pos, std::string def) {
  return optStr(ctx, args, pos, calledName(), std::move(def));
}
std::string optPath(Interp& ctx, const ValueList& args, int64_t pos, std::string def) {
  return optPath(ctx, args, pos, calledName(), std::move(def));
}
// Both texts are string_views, so swapping them would still compile.
void argError(int64_t pos, std::string_view detail) { argError(pos, calledName(), detail); }

}  // namespace varno
