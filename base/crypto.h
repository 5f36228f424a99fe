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

// Error raised by this module. `genre` tells which kind of host error it
// stands for, so the built-in layer can report it as such; what() is the
// French message shown to the user.
struct CryptoError : std::runtime_error {
  enum class Genre {
    Valeur,   // bad input (hexadecimal text, iteration count)
    Systeme,  // the operating system's random source failed
  };
  Genre genre;
  CryptoError(Genre g, const std::string& message) : std::runtime_error(message), genre(g) {}
};

// Iteration count used by the password built-in, and the largest count a
// stored hash may carry.
inline constexpr std::int64_t kIterationsMdp = 120000;
inline constexpr std::int64_t kIterationsMax = 10000000;

// Running SHA-256 computation. A plain record, copied by value: HMAC keeps
// pre-keyed copies and restarts from them.
// Invariant: 0 <= enTampon < 64 between calls (a full buffer is compressed
// at once); total is the number of message bytes fed since initSha256, and
// `h` holds the chaining value over the first total - enTampon bytes.
struct EtatSha256 {
  std::uint32_t h[8];
  unsigned char bloc[64];
  std::int64_t enTampon;
  std::int64_t total;
};

// Resets e: initial chaining value, empty buffer, no bytes fed.
void initSha256(EtatSha256& e);

// Compresses the 64-byte block octets[offset .. offset+64) into e.h.
// Throws std::out_of_range when the block does not fit in octets.
void compresser(EtatSha256& e, std::string_view octets, std::size_t offset);

// Feeds bytes into e.
void maj(EtatSha256& e, std::string_view octets);

// Pads, compresses the last block(s) and returns the 32-byte digest.
// e.total stays the message length; e must be re-initialised before reuse.
std::string fin(EtatSha256& e);

// 32-byte digest of the bytes.
std::string sha256(std::string_view octets);

// HMAC-SHA256 key absorbed into the two states: `interne` has fed the key
// block XOR 0x36, `externe` the key block XOR 0x5c.
struct ClesHmac {
  EtatSha256 interne;
  EtatSha256 externe;
};

// Builds the pre-keyed states for a key; a key over 64 bytes is replaced
// by its SHA-256 digest first (RFC 2104).
ClesHmac preparerHmac(std::string_view cle);

// 32-byte HMAC-SHA256 of the message under the key carried by the states.
std::string hmac(const EtatSha256& interne, const EtatSha256& externe, std::string_view message);

// PBKDF2 (RFC 8018) with HMAC-SHA256, one 32-byte block. A count of 1 or
// less performs a single HMAC. An empty salt is accepted.
std::string pbkdf2Sha256(std::string_view mdp, std::string_view sel, std::int64_t iterations);

// Two lower-case hexadecimal digits per byte.
std::string versHex(std::string_view octets);

// One byte per pair of hexadecimal digits (either case).
// Throws CryptoError (Valeur) "hex" for an odd length, and for a pair that
// is not two hexadecimal digits.
std::string depuisHex(std::string_view texte);

// The bytes of a text, unchanged.
std::string octets(std::string_view texte);

// Stored password hash "pbkdf2-sha256$<count>$<salt hex>$<key hex>" with a
// fresh 16-byte salt. Throws CryptoError (Valeur) for a count outside
// 1..kIterationsMax (the hash could never be verified), and CryptoError
// (Systeme) when the random source fails.
std::string hacherMdp(std::string_view mdp, std::int64_t iterations);

// Equality whose time depends only on the lengths, not on the contents.
bool egaliteConstante(std::string_view a, std::string_view b);

// True when the password matches the stored hash. A malformed hash gives
// false, never an error, after the same work as a default hash.
bool verifierMdp(std::string_view mdp, std::string_view stocke);

// Random password of `longueur` characters clamped into 8..128, drawn
// uniformly from an alphabet without the look-alikes l, I, O, 0 and 1.
// Throws CryptoError (Systeme) when the random source fails.
std::string mdpAleatoire(std::int64_t longueur);

// n bytes from the operating system's random source (getrandom, or
// /dev/urandom where getrandom is missing). Never returns weaker bytes:
// throws CryptoError (Systeme) "générateur aléatoire indisponible".
std::string octetsAleatoires(std::size_t n);

}  // namespace varno
