// Error kinds shared by the engines that know no interpreter (reports,
// media, the language-model engine, training).
//
// Each carries its French message alone; the package that calls an engine
// turns it into a language error with its own prefix. A module that needs
// a kind of its own (a decoder's, a file format's) derives from one of
// these so that a caller may catch either the precise kind or the family.
#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// A value that the operation cannot take: a bad size, a malformed text, an
// unsupported format or option.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or stream that cannot be opened, read or written, or whose
// content is not what its format says.
class IOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varno
