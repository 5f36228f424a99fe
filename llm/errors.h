// Error kinds of the language-model engine.
//
// Each derives from the shared family of base/errors.h (a value the
// operation cannot take, or a file that cannot be read or written) so that
// callers may catch either the precise kind or the family. Each kind knows
// its plain name: the script side shows it when a message is empty.
#pragma once

#include <string>

#include "base/errors.h"

namespace varno::llm {

// Block formats and quantisation: a length that does not fit the block
// size, a type that cannot be decoded or encoded, an unknown type name.
class QuantError : public varno::ValueError {
 public:
  using varno::ValueError::ValueError;
  static constexpr const char* kTypeName = "QuantError";
  const char* typeName() const noexcept { return kTypeName; }
};

// GGUF files: a file that cannot be opened, read or written, a malformed
// or hostile file, a tensor or value that does not fit what is queued.
class GgufError : public varno::IOError {
 public:
  using varno::IOError::IOError;
  static constexpr const char* kTypeName = "GgufError";
  const char* typeName() const noexcept { return kTypeName; }
};

// Models and the forward pass: an unsupported architecture, a missing or
// misshapen tensor, a context too large for the machine, a bad token id, a
// full context.
class ModelError : public varno::ValueError {
 public:
  using varno::ValueError::ValueError;
  static constexpr const char* kTypeName = "ModelError";
  const char* typeName() const noexcept { return kTypeName; }
};

// Refusals of the conversation layer (an empty prompt, a turn that cannot
// run), with their French message alone.
class ChatError : public varno::ValueError {
 public:
  using varno::ValueError::ValueError;
  static constexpr const char* kTypeName = "ChatError";
  const char* typeName() const noexcept { return kTypeName; }
};

}  // namespace varno::llm
