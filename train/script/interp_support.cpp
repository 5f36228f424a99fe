/*
 * Keeps one random generator per interpreter and sends log lines to its hook or to flushed
 * standard output.
 */
#include "train/script/interp_support.h"

#include <cstdio>
#include <memory>

namespace varno {

namespace {
struct RngBox : ModuleState {
  RandomState state = RandomState::seeded(2024);
};
}  // namespace

RandomState& tensorRng(Interp& ctx) {
  std::shared_ptr<ModuleState>& slot = ctx.ext["llm.rng"];
  if (!slot) slot = std::make_shared<RngBox>();
  // The unchecked cast relies on this key holding nothing but an RngBox.
  return static_cast<RngBox&>(*slot).state;
}

void writeLine(Interp& ctx, const std::string& text) {
  if (ctx.writeOut) {
    ctx.writeOut(text + "\n");
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace varno
