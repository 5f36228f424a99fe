// The inflate engine: raw deflate data (RFC 1951) to bytes.
//
// One engine serves every decoder of the system; each decoder (the reports'
// zlib codec, the language-model attachments' decoder) is a face over it
// that throws its own error kind carrying its own wording of the fault
// (InflateRules::messages) and chooses its output limit. The engine decides
// which fault a stream has and nothing else: for every input, its output or
// its fault is the one of the bit-serial decoder of inflate_serial.h (kept
// as its reference and fuzzed against it).
//
// Invariants the faces rely on:
// - Nothing after the final block is read; the zlib header and trailer are
//   the faces' business.
// - A distance is checked against all the output produced so far: there is
//   no 32 KiB window.
// - The input is loaded as whole 64-bit words while at least 8 bytes
//   remain, but the bits that stand for whole unread bytes are handed back
//   before a stored block, so a stored block starts exactly where the
//   bit-serial reader would start it.
// - Reading runs out ("truncated") only when a bit is needed beyond the
//   data; an unmatched Huffman code fails only after 15 bits were read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

// What can go wrong while inflating, the index of a face's messages.
enum class InflateFault {
  Truncated,        // a bit is needed beyond the end of the data
  StoredTruncated,  // a stored block's header or bytes run past the end
  BadCode,          // no code of 1 to 15 bits matches
  BadRepeat,        // code length symbol 16 before any length
  BadLength,        // literal/length symbol 286 or 287
  BadDistanceCode,  // distance symbol 30 or 31
  DistanceTooFar,   // a distance reaches before the start of the output
  TooLarge,         // the output of a compressed block passes the limit
  BadBlockType,     // BTYPE 3
  Count
};

// The words of one face for each fault, indexed by InflateFault. Two faults
// may share a message where a face does not tell them apart.
using InflateMessages = const char* const[size_t(InflateFault::Count)];

// The language-model attachments' words, and the faces' default.
extern InflateMessages kInflateMessages;

struct InflateRules {
  // Throws the face's error kind carrying `message`; must not return (the
  // engine stops the process if it does, rather than go on decoding).
  void (*raise)(const char* message);
  // The message raised for each fault.
  const InflateMessages* messages = &kInflateMessages;
  // Output limit in bytes; negative for none.
  int64_t maxOut = -1;
  // Past the limit: true raises InflateFault::TooLarge (checked after each literal and
  // each whole match of a compressed block; stored blocks are bounded by
  // the input and not checked); false keeps the first maxOut bytes and
  // decodes the rest without storing it, so the same failures still come
  // and memory stays bounded.
  bool failOverLimit = true;
};

// Inflates the raw deflate data that begins at byte `start` of `data`
// (nothing when start is past the end: the first bit is then missing).
std::string inflateEngine(std::string_view data, std::size_t start, const InflateRules& rules);

}  // namespace varno
