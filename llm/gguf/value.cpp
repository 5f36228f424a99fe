/*
 * Describes a metadata kind from its number alone, with two tables indexed by the enum's values
 * and two kind tests; a new kind needs its entry in each table, in enum order.
 */
#include "llm/gguf/value.h"

namespace varno::llm {

std::string_view ggufKindName(GgufValueKind k) {
  static constexpr std::string_view kNames[] = {"gvU8",   "gvI8",     "gvU16",   "gvI16", "gvU32", "gvI32", "gvF32",
                                                "gvBool", "gvString", "gvArray", "gvU64", "gvI64", "gvF64"};
  const int v = int(k);
  return v <= kGgufMaxKind ? kNames[v] : std::string_view();
}

bool isIntegerKind(GgufValueKind k) {
  switch (k) {
    case GgufValueKind::gvU8:
    case GgufValueKind::gvI8:
    case GgufValueKind::gvU16:
    case GgufValueKind::gvI16:
    case GgufValueKind::gvU32:
    case GgufValueKind::gvI32:
    case GgufValueKind::gvU64:
    case GgufValueKind::gvI64: return true;
    default: return false;
  }
}

bool isFloatKind(GgufValueKind k) { return k == GgufValueKind::gvF32 || k == GgufValueKind::gvF64; }

int ggufMinPayload(GgufValueKind k) {
  // Entry 9, the array, is 12: a 4-byte element kind and an 8-byte count come before its elements.
  static constexpr int kSizes[] = {1, 1, 2, 2, 4, 4, 4, 1, 8, 12, 8, 8, 8};
  const int v = int(k);
  return v <= kGgufMaxKind ? kSizes[v] : 1;
}

}  // namespace varno::llm
