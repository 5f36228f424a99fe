// SHA-256, HMAC-SHA256, PBKDF2-HMAC-SHA256, hexadecimal helpers and the
// password operations (hash, verify, draw) of the runtime.
//
// Byte strings are std::string (any bytes, NUL included); texts are UTF-8
// byte strings. Nothing here knows about script values: the built-ins that
// wrap these functions turn CryptoError into script errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno {

// Error raised by this module. `kind` tells which kind of host error it
// stands for, so the built-in layer can report it as such; what() is the
// French message shown to the user.
struct CryptoError : std::runtime_error {
  enum class Kind {
    Value,   // bad input (hexadecimal text, iteration count)
    System,  // the operating system's random source failed
  };
  Kind kind;
  CryptoError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

// Iteration count used by the password built-in, and the largest count a
// stored hash may carry.
inline constexpr std::int64_t kPasswordIterations = 120000;
inline constexpr std::int64_t kMaxIterations = 10000000;

// Running SHA-256 computation. A plain record, copied by value: HMAC keeps
// pre-keyed copies and restarts from them.
// Invariant: 0 <= buffered < 64 between calls (a full buffer is compressed
// at once); total is the number of message bytes fed since initSha256, and
// `h` holds the chaining value over the first total - buffered bytes.
struct Sha256State {
  std::uint32_t h[8];
  unsigned char block[64];
  std::int64_t buffered;
  std::int64_t total;
};

// Resets e: initial chaining value, empty buffer, no bytes fed.
void initSha256(Sha256State& e);

// Compresses the 64-byte block bytes[offset .. offset+64) into e.h.
// Throws std::out_of_range when the block does not fit in bytes.
void compressBlock(Sha256State& e, std::string_view bytes, std::size_t offset);

// Feeds bytes into e.
void update(Sha256State& e, std::string_view bytes);

// Pads, compresses the last block(s) and returns the 32-byte digest.
// e.total stays the message length; e must be re-initialised before reuse.
std::string finish(Sha256State& e);

// 32-byte digest of the bytes.
std::string sha256(std::string_view bytes);

// HMAC-SHA256 key absorbed into the two states: `inner` has fed the key
// block XOR 0x36, `outer` the key block XOR 0x5c.
struct HmacKeys {
  Sha256State inner;
  Sha256State outer;
};

// Builds the pre-keyed states for a key; a key over 64 bytes is replaced
// by its SHA-256 digest first (RFC 2104).
HmacKeys prepareHmac(std::string_view key);

// 32-byte HMAC-SHA256 of the message under the key carried by the states.
std::string hmac(const Sha256State& inner, const Sha256State& outer, std::string_view message);

// PBKDF2 (RFC 8018) with HMAC-SHA256, one 32-byte block. A count of 1 or
// less performs a single HMAC. An empty salt is accepted.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::int64_t iterations);

// Two lower-case hexadecimal digits per byte.
std::string toHex(std::string_view bytes);

// One byte per pair of hexadecimal digits (either case).
// Throws CryptoError (Value) "hex" for an odd length, and for a pair that
// is not two hexadecimal digits.
std::string fromHex(std::string_view text);

// The bytes of a text, unchanged.
std::string textBytes(std::string_view text);

// Stored password hash "pbkdf2-sha256$<count>$<salt hex>$<key hex>" with a
// fresh 16-byte salt. Throws CryptoError (Value) for a count outside
// 1..kMaxIterations (the hash could never be verified), and CryptoError
// (System) when the random source fails.
std::string hashPassword(std::string_view password, std::int64_t iterations);

// Equality whose time depends only on the lengths, not on the contents.
bool constantTimeEqual(std::string_view a, std::string_view b);

// True when the password matches the stored hash. A malformed hash gives
// false, never an error, after the same work as a default hash. No
// derivation runs more than maxIterations iterations: a hash that asks more
// gives false after a derivation of maxIterations, and the default work is
// capped alike.
bool verifyPassword(std::string_view password, std::string_view stored, std::int64_t maxIterations = kMaxIterations);

// Random password of `length` characters clamped into 8..128, drawn
// uniformly from an alphabet without the look-alikes l, I, O, 0 and 1.
// Throws CryptoError (System) when the random source fails.
std::string randomPassword(std::int64_t length);

// n bytes from the operating system's random source (getrandom, or
// /dev/urandom where getrandom is missing). Never returns weaker bytes:
// throws CryptoError (System) "générateur aléatoire indisponible".
std::string randomBytes(std::size_t n);

}  // namespace varno
