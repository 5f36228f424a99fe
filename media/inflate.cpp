/*
 * Adapts the shared inflate engine to this face: it skips a zlib header when there is one, then
 * runs the engine with InflateError as the error and the caller's output limit.
 */
#include "media/inflate.h"

#include "base/inflate.h"

namespace varno::media {

namespace {

[[noreturn]] void llmRaiseInflate(const char* message) { throw InflateError(message); }

InflateRules llmInflateRules(int64_t maxOut) {
  InflateRules r{};
  r.raise = llmRaiseInflate;
  r.messages = &kInflateMessages;
  r.maxOut = maxOut;
  // Output past maxOut is an error, not a silently shortened result.
  r.failOverLimit = true;
  return r;
}

std::string llmInflateFrom(std::string_view data, size_t start, int64_t maxOut) {
  if (start >= data.size()) return std::string();  // nothing to inflate
  return inflateEngine(data, start, llmInflateRules(maxOut));
}

}  // namespace

std::string inflateRaw(std::string_view data, int64_t maxOut) { return llmInflateFrom(data, 0, maxOut); }

std::string zlibDecompress(std::string_view data) { return zlibDecompress(data, kInflateMaxOut); }

std::string zlibDecompress(std::string_view data, int64_t maxOut) {
  if (data.empty()) return std::string();
  if (data.size() < 2) throw InflateError("flux zlib trop court");
  // 0x78 has low bits 8 and starts at byte 2; 0x63 has 3 and starts at byte 0.
  const bool zlib = (static_cast<unsigned char>(data[0]) & 0x0F) == 8;
  return llmInflateFrom(data, zlib ? 2 : 0, maxOut);
}

}  // namespace varno::media
