#include "lang/errors.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "base/errno_text.h"
#include "lang/interp.h"
#include "lang/lexer.h"

namespace varno {

namespace {

std::string systemErrorText(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return errnoText(code.value());
  return code.message();
}

}  // namespace

std::string errorText(const std::exception& e) {
  if (auto* v = dynamic_cast<const VarnoError*>(&e)) return v->message;
  if (auto* s = dynamic_cast<const SyntaxError*>(&e)) return s->message;
  // std::length_error comes from a container or string asked to grow past
  // its largest size: for the program it is the same failure.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kOutOfMemory;
  // The C++ library's system errors carry English texts ("No space left on
  // device", "Resource temporarily unavailable"): their code is worded in
  // French instead, after the path a file system error names.
  if (auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    const std::string cause = systemErrorText(f->code());
    return f->path1().empty() ? cause : f->path1().string() + " : " + cause;
  }
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) return systemErrorText(s->code());
  return e.what();
}

}  // namespace varno
