/*
 * Computes SHA-256 and builds keyed hashing, key derivation, password hashing and random drawing
 * on top of it. The raw helpers in the anonymous namespace work on byte pointers and fixed arrays;
 * the public functions wrap them in strings. Data goes through majBrut, which cuts it into 64-byte
 * blocks for compresserBloc, then finBrut, which pads and writes the digest. A Sha256State must
 * pass through initSha256 before either of them. The password functions chain randomBytes,
 * pbkdf2Sha256 and the hexadecimal helpers, and verifyPassword reads back the text that
 * hashPassword writes.
 */
#include "base/crypto.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "base/kb_assert.h"
#include "base/text.h"

namespace varno {

namespace {

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::uint32_t kRondes[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::size_t kTailleBloc = 64;
constexpr std::size_t kTailleEmpreinte = 32;
constexpr std::size_t kTailleSel = 16;

// Written as the first field by hashPassword and compared exactly by verifyPassword, so changing
// it makes hashes already stored fail to verify.
constexpr std::string_view kPrefixeMdp = "pbkdf2-sha256";
// The byte filter in randomPassword depends on there being 57 characters here; a different count
// needs a new bound there, or some characters come up more often.
constexpr std::string_view kAlphabetMdp = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr const char* kAleatoireIndisponible = "générateur aléatoire indisponible";

using Empreinte = unsigned char[kTailleEmpreinte];

// n must stay within 1..31, since a shift by 32 is undefined on a 32-bit value; the callers pass
// constants from 2 to 25.
std::uint32_t rotd(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The compression function proper, on 64 bytes at p.
void compresserBloc(std::uint32_t h[8], const unsigned char* p) {
  std::uint32_t w[64];
  // Words are read big-endian whatever the host's byte order: bytes 61 62 63 80 give 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 |
           std::uint32_t(p[4 * i + 3]);
  // Each further word mixes four earlier ones, so the order matters: w[16] is made from w[0],
  // w[1], w[9] and w[14].
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = rotd(w[i - 15], 7) ^ rotd(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = rotd(w[i - 2], 17) ^ rotd(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds run on copies because the old chaining value is added back at the end. The eighth
  // variable is k, as h is the array.
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  std::uint32_t e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 = k + (rotd(e, 6) ^ rotd(e, 11) ^ rotd(e, 25)) + ((e & f) ^ (~e & g)) + kRondes[i] + w[i];
    std::uint32_t t2 = (rotd(a, 2) ^ rotd(a, 13) ^ rotd(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Shifts the variables from last to first, so each one takes its neighbour's value before that
    // neighbour is overwritten; t1 and t2 already hold what is needed from the old ones.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

// Tops up a partly filled buffer first, then compresses whole blocks straight from the input, then
// keeps the rest. With 60 bytes buffered and 70 fed, 4 complete the buffer, 64 are compressed in
// place and 2 stay buffered.
void majBrut(Sha256State& e, const unsigned char* p, std::size_t n) {
  KB_ASSERT(e.buffered >= 0 && e.buffered < std::int64_t(kTailleBloc));
  e.total += std::int64_t(n);
  if (e.buffered > 0) {
    std::size_t manque = kTailleBloc - std::size_t(e.buffered);
    std::size_t pris = n < manque ? n : manque;
    std::memcpy(e.block + e.buffered, p, pris);
    e.buffered += std::int64_t(pris);
    p += pris;
    n -= pris;
    // The input ran out before the buffer filled. Going on would reach the last lines with n at 0
    // and set buffered to 0, losing the bytes just stored.
    if (e.buffered < std::int64_t(kTailleBloc)) return;
    compresserBloc(e.h, e.block);
    e.buffered = 0;
  }
  for (; n >= kTailleBloc; p += kTailleBloc, n -= kTailleBloc) compresserBloc(e.h, p);
  std::memcpy(e.block, p, n);
  e.buffered = std::int64_t(n);
}

void finBrut(Sha256State& e, Empreinte sortie) {
  KB_ASSERT(e.buffered >= 0 && e.buffered < std::int64_t(kTailleBloc) && e.total >= e.buffered);
  std::size_t pos = std::size_t(e.buffered);
  e.block[pos++] = 0x80;
  // The length needs bytes 56..63. A tail of 55 bytes leaves pos at 56 and still fits; one of 56
  // leaves it at 57, so this block is zero-filled and compressed, and the length goes into a
  // second one.
  if (pos > 56) {
    std::memset(e.block + pos, 0, kTailleBloc - pos);
    compresserBloc(e.h, e.block);
    pos = 0;
  }
  std::memset(e.block + pos, 0, 56 - pos);
  std::uint64_t bits = std::uint64_t(e.total) * 8;
  for (int i = 0; i < 8; ++i) e.block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
  compresserBloc(e.h, e.block);
  e.buffered = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) sortie[4 * i + j] = (unsigned char)(e.h[i] >> (24 - 8 * j));
}

// Copies the keyed states, so the caller can reuse them for other messages. Both have already
// absorbed one full block, so a 32-byte message costs just two compressions, one per state.
void hmacBrut(const Sha256State& inner, const Sha256State& outer, const unsigned char* message, std::size_t n,
              Empreinte sortie) {
  Empreinte intermediaire;
  Sha256State e = inner;
  majBrut(e, message, n);
  finBrut(e, intermediaire);
  e = outer;
  majBrut(e, intermediaire, kTailleEmpreinte);
  finBrut(e, sortie);
}

const unsigned char* brut(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string texte(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Iteration count of a stored hash: an optional sign then decimal digits.
// Returns false when the text is not such a number or lies outside
// 1..kMaxIterations.
bool lireIterations(std::string_view s, std::int64_t& n) {
  bool negatif = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negatif = s[0] == '-';
    s.remove_prefix(1);
  }
  // Rejects an empty field and a sign standing alone.
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Saturate just past the bound so that long texts cannot overflow.
    if (v <= kMaxIterations) v = v * 10 + (c - '0');
  }
  // A minus sign is parsed but can't succeed: "-5" gives -5 and "-0" gives 0, both below 1. On
  // failure n is left untouched.
  if (negatif) v = -v;
  if (v < 1 || v > kMaxIterations) return false;
  n = v;
  return true;
}

// Keeps empty fields and returns at least one: "a$$b" gives "a", "" and "b", and an empty text
// gives one empty field. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> decouper(std::string_view s, char sep) {
  std::vector<std::string_view> champs;
  for (;;) {
    std::size_t p = s.find(sep);
    champs.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return champs;
    s.remove_prefix(p + 1);
  }
}

[[noreturn]] void aleatoireIndisponible() { throw CryptoError(CryptoError::Kind::System, kAleatoireIndisponible); }

void lireUrandom(unsigned char* p, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) aleatoireIndisponible();
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // A read of 0 bytes counts as failure too, since retrying it could loop forever. The
    // descriptor is closed before the throw.
    if (r <= 0) {
      ::close(fd);
      aleatoireIndisponible();
    }
    p += r;
    n -= std::size_t(r);
  }
  ::close(fd);
}

}  // namespace

void initSha256(Sha256State& e) {
  std::memcpy(e.h, kInitial, sizeof e.h);
  std::memset(e.block, 0, sizeof e.block);
  e.buffered = 0;
  e.total = 0;
}

void compressBlock(Sha256State& e, std::string_view octets, std::size_t offset) {
  // The offset is compared first so that the unsigned subtraction cannot wrap around. Neither
  // buffered nor total changes here.
  if (offset > octets.size() || octets.size() - offset < kTailleBloc)
    throw std::out_of_range("compresser : block hors des octets");
  compresserBloc(e.h, brut(octets) + offset);
}

void update(Sha256State& e, std::string_view octets) { majBrut(e, brut(octets), octets.size()); }

std::string finish(Sha256State& e) {
  Empreinte sortie;
  finBrut(e, sortie);
  return texte(sortie, kTailleEmpreinte);
}

std::string sha256(std::string_view octets) {
  Sha256State e;
  initSha256(e);
  update(e, octets);
  return finish(e);
}

HmacKeys prepareHmac(std::string_view cle) {
  // The zero fill matters: a short key, or the 32-byte digest of a long one, covers only the start
  // of the block. A 64-byte key is used as it is; one of 65 bytes is hashed.
  unsigned char block[kTailleBloc] = {};
  if (cle.size() > kTailleBloc) {
    Sha256State e;
    initSha256(e);
    update(e, cle);
    finBrut(e, block);
  } else {
    std::memcpy(block, cle.data(), cle.size());
  }
  unsigned char pad[kTailleBloc];
  HmacKeys c;
  for (std::size_t i = 0; i < kTailleBloc; ++i) pad[i] = block[i] ^ 0x36;
  initSha256(c.inner);
  majBrut(c.inner, pad, kTailleBloc);
  for (std::size_t i = 0; i < kTailleBloc; ++i) pad[i] = block[i] ^ 0x5c;
  initSha256(c.outer);
  majBrut(c.outer, pad, kTailleBloc);
  return c;
}

std::string hmac(const Sha256State& inner, const Sha256State& outer, std::string_view message) {
  Empreinte sortie;
  hmacBrut(inner, outer, brut(message), message.size(), sortie);
  return texte(sortie, kTailleEmpreinte);
}

std::string pbkdf2Sha256(std::string_view mdp, std::string_view sel, std::int64_t iterations) {
  // Keyed once; every iteration restarts from copies of these states.
  const HmacKeys cles = prepareHmac(mdp);
  std::string premier(sel);
  // The block number 1 in four big-endian bytes. The explicit length is required, because the
  // literal starts with a NUL.
  premier.append("\x00\x00\x00\x01", 4);

  Empreinte u, t;
  hmacBrut(cles.inner, cles.outer, brut(premier), premier.size(), u);
  std::memcpy(t, u, kTailleEmpreinte);
  // Starts at 2 because the HMAC above is the first iteration. A count of 3 returns the XOR of
  // three successive HMAC outputs.
  for (std::int64_t i = 2; i <= iterations; ++i) {
    // In place is safe: the message is absorbed before the output is written.
    hmacBrut(cles.inner, cles.outer, u, kTailleEmpreinte, u);
    for (std::size_t j = 0; j < kTailleEmpreinte; ++j) t[j] ^= u[j];
  }
  return texte(t, kTailleEmpreinte);
}

std::string toHex(std::string_view octets) {
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string s;
  s.reserve(octets.size() * 2);
  for (unsigned char b : octets) {
    s.push_back(kChiffres[b >> 4]);
    s.push_back(kChiffres[b & 15]);
  }
  return s;
}

std::string fromHex(std::string_view texte) {
  if (texte.size() % 2 != 0) throw CryptoError(CryptoError::Kind::Value, "hex");
  std::string octets;
  octets.reserve(texte.size() / 2);
  for (std::size_t i = 0; i < texte.size(); i += 2) {
    int fort = hexDigit(texte[i]), faible = hexDigit(texte[i + 1]);
    // The position is counted from 1 and names the first digit of the pair, even if only the
    // second is wrong: "12g4" and "124g" both report 3.
    if (fort < 0 || faible < 0)
      throw CryptoError(CryptoError::Kind::Value,
                        "hex : chiffres non hexadécimaux à la position " + std::to_string(i + 1));
    octets.push_back(char(fort << 4 | faible));
  }
  return octets;
}

std::string textBytes(std::string_view texte) { return std::string(texte); }

std::string hashPassword(std::string_view mdp, std::int64_t iterations) {
  if (iterations < 1 || iterations > kMaxIterations)
    throw CryptoError(CryptoError::Kind::Value, "nombre d'itérations hors limites (1 à " +
                                                    std::to_string(kMaxIterations) +
                                                    ") : " + std::to_string(iterations));
  const std::string sel = randomBytes(kTailleSel);
  const std::string cle = pbkdf2Sha256(textBytes(mdp), sel, iterations);
  // None of the four fields can contain '$', so decouper gets exactly four back. At 120000
  // iterations the text has 118 characters: 13 + 6 + 32 + 64 and three separators.
  std::string r(kPrefixeMdp);
  r += '$';
  r += std::to_string(iterations);
  r += '$';
  r += toHex(sel);
  r += '$';
  r += toHex(cle);
  return r;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of every pair instead of stopping at the first mismatch, which
  // would make the time depend on the contents.
  unsigned ecart = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ecart |= (unsigned char)a[i] ^ (unsigned char)b[i];
  return ecart == 0;
}

bool verifyPassword(std::string_view mdp, std::string_view stocke, std::int64_t maxIterations) {
  // A malformed hash still pays for a default derivation, so the answer
  // time does not tell a malformed hash from a wrong password.
  std::string sel(kTailleSel, '\0');
  std::string attendue(kTailleEmpreinte, '\0');
  std::int64_t n = kPasswordIterations;
  bool bienForme = false;

  const std::vector<std::string_view> champs = decouper(stocke, '$');
  std::int64_t lu = 0;
  if (champs.size() == 4 && champs[0] == kPrefixeMdp && lireIterations(champs[1], lu)) {
    try {
      // Both fields are decoded into locals first, so a bad key field cannot leave the stored salt
      // paired with the default count.
      std::string s = fromHex(champs[2]);
      std::string k = fromHex(champs[3]);
      if (k.size() == kTailleEmpreinte) {
        sel = std::move(s);
        attendue = std::move(k);
        n = lu;
        bienForme = true;
      }
    } catch (const CryptoError&) {
      // Ill formed: keep the defaults.
    }
  }
  // Also applies to the default count: with maxIterations at 100000, a malformed hash runs 100000
  // iterations, not 120000.
  const bool tropCouteux = n > maxIterations;
  const std::string derivee = pbkdf2Sha256(textBytes(mdp), sel, tropCouteux ? maxIterations : n);
  // The flags are tested only after the derivation, so a rejected hash has already cost its work.
  return bienForme && !tropCouteux && constantTimeEqual(derivee, attendue);
}

std::string randomPassword(std::int64_t longueur) {
  // Clamped while still signed, so a negative length becomes 8 instead of a huge size; 1000
  // becomes 128.
  const std::size_t n = std::size_t(longueur < 8 ? 8 : longueur > 128 ? 128 : longueur);
  std::string mdp;
  mdp.reserve(n);
  // Some bytes are dropped, about 28 in 256, so one draw of 32 may fall short even of a
  // 32-character password; the loop draws again until it is full.
  while (mdp.size() < n) {
    // 228 = 4 * 57: keeping only bytes below 228 makes b % 57 uniform.
    for (unsigned char b : randomBytes(32))
      if (b <= 227 && mdp.size() < n) mdp.push_back(kAlphabetMdp[b % kAlphabetMdp.size()]);
  }
  return mdp;
}

std::string randomBytes(std::size_t n) {
  std::string s(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(s.data());
  std::size_t lus = 0;
  // getrandom may return fewer bytes than asked, so lus tracks the progress and each call, or the
  // device fallback, fills only what remains. A return of 0 ends in the error branch.
  while (lus < n) {
    ssize_t r = ::getrandom(p + lus, n - lus, 0);
    if (r > 0) {
      lus += std::size_t(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && errno == ENOSYS) {
      // Kernel without getrandom: the device gives the same pool.
      lireUrandom(p + lus, n - lus);
      lus = n;
    } else {
      aleatoireIndisponible();
    }
  }
  return s;
}

}  // namespace varno
