#include "lang/errors.h"

#include <new>
#include <stdexcept>

#include "lang/interp.h"
#include "lang/lexer.h"

namespace varno {

std::string errorText(const std::exception& e) {
  if (auto* v = dynamic_cast<const VarnoError*>(&e)) return v->message;
  if (auto* s = dynamic_cast<const SyntaxError*>(&e)) return s->message;
  // std::length_error comes from a container or string asked to grow past
  // its largest size: for the program it is the same failure.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kOutOfMemory;
  return e.what();
}

}  // namespace varno
