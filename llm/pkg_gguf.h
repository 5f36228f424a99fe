// The script package `gguf`: GGUF files opened read-only as objects of the
// class "gguf" (metadata, tensor list, decoded tensors), whole-model
// re-quantisation, LoRA merges, and the weight types with their cost.
//
// Invariants:
// - `closed` is set once (by g:fermer or the shutdown closer) and never
//   reset; every method but fermer then refuses the object, while its four
//   properties keep answering from the parsed record.
// - The mapping is released only when no decoding of the object runs:
//   g:tenseur decodes with the interpreter lock released, so another task
//   may close the object meanwhile. `inFlight` counts those decodings
//   (changed under the lock only); a close that finds it above zero is left
//   to the last decoding to end, and fermer never waits.
#pragma once

#include "lang/core.h"
#include "llm/gguf/reader.h"

namespace varno {

struct GgufBox : HostObject {
  llm::GgufFileRef file;
  bool closed = false;
  int64_t inFlight = 0;       // decodings running outside the lock
  bool unmapPending = false;  // closed while decodings ran
};

// The file of argument 1 ("fichier gguf" object); "fichier gguf fermé"
// once it is closed.
llm::GgufFileRef checkGguf(Interp& ctx, const ValueList& args, std::string_view fname);
// A new object over the file.
Value ggufV(llm::GgufFileRef file);
// A metadata value as a script value: nil without a value, every integer
// kind as a signed 64-bit integer, floats as numbers, arrays as lists.
Value ggufValeur(const llm::GgufValue* v);

// Registers the package (start-up only).
void initGguf();

}  // namespace varno
