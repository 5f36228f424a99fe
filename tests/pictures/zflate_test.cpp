#include "pictures/zflate.h"

#include <gtest/gtest.h>

#include <random>

#include "base/crypto.h"
#include "base/errors.h"
#include "base/inflate_serial.h"
#include "pictures_fixture.h"

namespace varno::zflate {
namespace {

using namespace varno::testing;

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Text-like data with repeats at every distance.
std::string textLike(size_t n, unsigned seed) {
  static const char* words[] = {"rapport ", "page ", "total ", "été ", "€ ", "0123 ", "\n", "client ", "x"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 9];
  s.resize(n);
  return s;
}

// Deflate bits as the format orders them: values least significant bit
// first, Huffman codes most significant bit first.
class Bits {
 public:
  Bits& put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
    return *this;
  }
  Bits& code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1);
    return *this;
  }
  std::string bytes() const { return out_ + (count_ ? std::string(1, static_cast<char>(cur_)) : ""); }
  std::string zlib() const { return "\x78\x9c" + bytes(); }

 private:
  void bit(uint32_t b) {
    cur_ |= b << count_;
    if (++count_ == 8) {
      out_ += static_cast<char>(cur_);
      cur_ = 0;
      count_ = 0;
    }
  }
  std::string out_;
  uint32_t cur_ = 0;
  int count_ = 0;
};

// Fixed literal/length codes.
Bits& lit(Bits& b, int v) {
  if (v < 144) return b.code(0x30 + v, 8);
  if (v < 256) return b.code(0x190 + v - 144, 9);
  if (v < 280) return b.code(v - 256, 7);
  return b.code(0xC0 + v - 280, 8);
}

// The message our engine and the bit-serial reference give, or "ok:" and
// the output; both must agree.
std::string outcome(const std::string& zlib, int64_t maxOut = -1) {
  std::string mine, ref;
  try {
    mine = "ok:" + zlibDecompress(zlib, maxOut);
  } catch (const ValueError& e) {
    mine = e.what();
  }
  try {
    if (zlib.size() < 2) throw ValueError("flux zlib vide");
    ref = "ok:" + serial::inflateSerial(zlib, 2, inflateRules(maxOut));
  } catch (const ValueError& e) {
    ref = e.what();
  }
  EXPECT_EQ(mine, ref) << hex(zlib);
  return mine;
}

TEST(Zflate, ExactBytes) {
  EXPECT_EQ(hex(zlibCompress("")), "789c030000000001");
  EXPECT_EQ(hex(zlibCompress(std::string(1000, 'a'))), "789c4b1c05a360140c7b0000f9d87af8");
  EXPECT_EQ(hex(zlibCompress("abcabcabcabc")), "789c4b4c4a8623001de00499");
  // One or two bytes: literals only.
  EXPECT_EQ(hex(zlibCompress("a")), "789c4b040000620062");
  EXPECT_EQ(zlibDecompress(zlibCompress("ab")), "ab");

  const std::string random = randomBytes(100000, 7);
  const std::string z = zlibCompress(random);
  ASSERT_EQ(z.size(), 100016u);
  EXPECT_EQ(z[2], 0);  // stored, not final, 65535 bytes
  EXPECT_EQ(hex(z.substr(3, 4)), "ffff0000");
  EXPECT_EQ(z[65542], 1);  // stored, final, 34465 bytes
  EXPECT_EQ(z.substr(65547, 34465), random.substr(65535));
  EXPECT_EQ(zlibDecompress(z), random);
}

// Inputs whose compressed bytes are pinned by digest: the match finder and
// the bit writer may get faster, but stored files and PDF pages must not
// change by a single byte. Each one leans on another part of the finder:
// long text, incompressible bytes (stored blocks), short periods (matches
// of 258 at distance 1 and 2), a two-letter alphabet (chains cut at the
// candidate limit), picture rows and a mix that ends near the stored bound.
TEST(Zflate, CompressedBytesStayAsRecorded) {
  auto twoLetters = [](size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, 'a');
    for (char& c : s) c = (rng() & 1) ? 'a' : 'b';
    return s;
  };
  auto pictureRows = [](int w, int h) {
    std::string s;
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245 + 12345;
        const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9;
        s += static_cast<char>(disc ? 200 : x * 255 / w);
        s += static_cast<char>(disc ? 30 + (seed >> 29) : y * 255 / h);
        s += static_cast<char>((x ^ y) & 0x3F);
      }
    return s;
  };
  std::string periods;
  for (int k = 0; k < 300; ++k)
    periods += std::string(static_cast<size_t>(k % 17) * 40, static_cast<char>('a' + k % 3)) + "xy";
  for (int k = 0; k < 2000; ++k) periods += "ab";
  struct Case {
    const char* name;
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"text", textLike(300000, 31), "ddcf4ca031c87cbb3b0da6b23e3431933f14416ae36ce28c945fb8a1bee7b898"},
      {"random", randomBytes(70000, 32), "77b190f951f10411974c526a3eae7e0a3a4b292d87ed0b121a270166392cb1a5"},
      {"periods", periods, "1f3c7626e799487e1c81fd90b93eb4230ff19f5186115be2e0d36887636cd37a"},
      {"two letters", twoLetters(120000, 33), "32d9d3ddfcd0f6eada7d23d4a094c3a80f659c3846460d7fc53cc4711208cf4c"},
      {"picture", pictureRows(320, 200), "3f45346a243fa3d77a007b8a60cf4ba83fc29ffa88cadb50481554d60d86e29a"},
      {"mixed", textLike(20000, 34) + randomBytes(30000, 35) + textLike(40000, 36),
       "b705adcda40970e75e70f6a8b8fa3ee5fa664f9793fb9b965381e21e07c46734"},
  };
  for (const Case& c : cases) {
    const std::string z = zlibCompress(c.input);
    EXPECT_EQ(hex(sha256(z)), c.digest) << c.name << ", " << z.size() << " bytes";
    EXPECT_EQ(zlibDecompress(z), c.input) << c.name;
  }
}

TEST(Zflate, WidePositionsGiveTheSameBytes) {
  for (const std::string& in :
       {std::string(), textLike(200000, 21), randomBytes(70000, 22), std::string(100000, 'w') + textLike(50000, 23)})
    EXPECT_EQ(detail::zlibCompressWide(in), zlibCompress(in));
}

TEST(Zflate, Adler32) {
  EXPECT_EQ(adler32(""), 1u);
  EXPECT_EQ(adler32("Wikipedia"), 0x11E60398u);
  auto reference = [](const std::string& s) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : s) {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
    return b << 16 | a;
  };
  // Long runs of 0xFF: the batched sums must still wrap where RFC 1950 does;
  // lengths around the 16-byte steps and past a run of them.
  EXPECT_EQ(adler32(std::string(1 << 20, '\xff')), reference(std::string(1 << 20, '\xff')));
  for (size_t n : {15, 16, 17, 31, 33, 5553, 524289, 1100007}) {
    const std::string s = randomBytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(adler32(s), reference(s)) << n;
  }
}

TEST(Zflate, PythonReadsWhatWeWrite) {
  TempDir dir;
  const std::vector<std::string> inputs = {"",
                                           "a",
                                           std::string(70000, 'z'),
                                           textLike(300000, 1),
                                           randomBytes(150000, 2),
                                           textLike(5000, 3) + randomBytes(5000, 4)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    writeFile(dir.path("in" + std::to_string(i)), inputs[i]);
    writeFile(dir.path("z" + std::to_string(i)), zlibCompress(inputs[i]));
  }
  const auto r = run(kPython + " -c \"import zlib,sys\nd=sys.argv[1]\nfor i in range(" + std::to_string(inputs.size()) +
                     "):\n  z=open(d+'/z%d'%i,'rb').read(); s=open(d+'/in%d'%i,'rb').read()\n"
                     "  print(i, zlib.decompress(z)==s)\" " +
                     dir.root());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 True\n1 True\n2 True\n3 True\n4 True\n5 True\n");
}

TEST(Zflate, WeReadWhatPythonWrites) {
  TempDir dir;
  const std::string text = textLike(200000, 5) + randomBytes(40000, 6) + std::string(5000, '\0');
  writeFile(dir.path("in"), text);
  const auto r = run(
      kPython +
      " -c \"import zlib,sys\nd=sys.argv[1]; s=open(d+'/in','rb').read()\n"
      "for l in (0,1,6,9): open(d+'/l%d'%l,'wb').write(zlib.compress(s,l))\n"
      "c=zlib.compressobj(6,zlib.DEFLATED,15,8,zlib.Z_FIXED); open(d+'/fixed','wb').write(c.compress(s)+c.flush())\n"
      "c=zlib.compressobj(9,zlib.DEFLATED,-15); open(d+'/raw','wb').write(c.compress(s)+c.flush())\n"
      "c=zlib.compressobj(9,zlib.DEFLATED,15); "
      "open(d+'/sync','wb').write(c.compress(s[:1000])+c.flush(zlib.Z_SYNC_FLUSH)+c.compress(s[1000:])+c.flush())\n"
      "\" " +
      dir.root());
  ASSERT_EQ(r.status, 0);
  for (const char* name : {"l0", "l1", "l6", "l9", "fixed", "sync"}) {
    const std::string z = readFile(dir.path(name));
    EXPECT_EQ(zlibDecompress(z), text) << name;
    EXPECT_EQ(outcome(z), "ok:" + text) << name;
  }
  EXPECT_EQ(inflateRaw(readFile(dir.path("raw")), 0), text);
  // With a limit, the first bytes and nothing more.
  EXPECT_EQ(zlibDecompress(readFile(dir.path("l6")), 12345), text.substr(0, 12345));
  EXPECT_EQ(zlibDecompress(readFile(dir.path("l0")), 100), text.substr(0, 100));
}

TEST(Zflate, WhatTheDecompressorForgives) {
  std::string z = zlibCompress("bonjour, bonjour");
  z[0] = 0x12;  // wrong method and header check
  z[1] = 0x34;
  z[z.size() - 1] ^= 0x55;  // wrong Adler-32
  EXPECT_EQ(zlibDecompress(z), "bonjour, bonjour");
  EXPECT_EQ(zlibDecompress(z.substr(0, z.size() - 4)), "bonjour, bonjour");  // no trailer
  // A stored block whose NLEN is not LEN's complement.
  EXPECT_EQ(zlibDecompress(std::string("\x78\x9c\x01\x03\x00\x00\x00xyz", 10)), "xyz");
  // Distance 1, length 258 after one literal: 259 equal bytes.
  Bits b;
  b.put(1, 1).put(1, 2);
  lit(b, 'q');
  lit(b, 285).code(0, 5);
  lit(b, 256);
  EXPECT_EQ(outcome(b.zlib()), "ok:" + std::string(259, 'q'));
  // A stored block after a Huffman block starts at the next byte boundary.
  Bits c;
  c.put(0, 1).put(1, 2);
  lit(c, 'A');
  lit(c, 256);
  c.put(1, 1).put(0, 2);
  const std::string stored = c.bytes() + std::string(
                                             "\x02\x00\xfd\xff"
                                             "BC",
                                             6);
  EXPECT_EQ(outcome("\x78\x9c" + stored), "ok:ABC");
}

// A dynamic block whose code length code gives symbols a and b one bit
// each (a: "0", b: "1"), followed by the code length symbols.
Bits dynamicHeader(int hlit, int hdist, int a, int b) {
  Bits bits;
  bits.put(1, 1).put(2, 2).put(hlit - 257, 5).put(hdist - 1, 5);
  int pos[19];
  const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int i = 0; i < 19; ++i) pos[order[i]] = i;
  const int hclen = std::max(pos[a], pos[b]) + 1;
  bits.put(hclen - 4, 4);
  for (int i = 0; i < hclen; ++i) bits.put(order[i] == a || order[i] == b ? 1 : 0, 3);
  return bits;
}

TEST(Zflate, DynamicBlocks) {
  // Lengths from the symbols 0 and 1 only: 256 zeros, then 256 and 257 of
  // length 1, and a distance code 31 of length 1.
  {
    Bits b = dynamicHeader(258, 32, 0, 1);
    for (int i = 0; i < 256; ++i) b.code(0, 1);
    b.code(1, 1).code(1, 1);
    for (int i = 0; i < 31; ++i) b.code(0, 1);
    b.code(1, 1);
    b.code(1, 1).code(0, 1);  // symbol 257, distance symbol 31
    EXPECT_EQ(outcome(b.zlib()), "distance invalide");
  }
  // Symbol 16 first: no length to repeat.
  {
    Bits b = dynamicHeader(257, 1, 0, 16);
    b.code(1, 1).put(0, 2);
    EXPECT_EQ(outcome(b.zlib()), "longueurs invalides");
  }
  // A repeat of 138 zeros (symbol 18) that runs past HLIT + HDIST: the
  // surplus is dropped. Code length code: 1 -> "0", 18 -> "1".
  {
    Bits b = dynamicHeader(257, 1, 1, 18);
    b.code(1, 1).put(127, 7);  // 138 zeros: 0..137
    b.code(1, 1).put(107, 7);  // 118 zeros: 138..255
    b.code(0, 1);              // 256: length 1
    b.code(1, 1).put(127, 7);  // 138 more where 1 is wanted: the distance length and the surplus
    b.code(0, 1);              // end of block (the only literal/length code)
    EXPECT_EQ(outcome(b.zlib()), "ok:");
  }
}

// Fixed distance code and extra bits for distance d.
Bits& distanceCode(Bits& b, int d) {
  static const int base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int c = 29;
  while (base[c] > d) --c;
  const int extra = c < 4 ? 0 : c / 2 - 1;
  return b.code(static_cast<uint32_t>(c), 5).put(static_cast<uint32_t>(d - base[c]), extra);
}

// Fixed length code and extra bits for length n (3..258).
Bits& lengthCode(Bits& b, int n) {
  static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  int s = 28;
  while (base[s] > n) --s;
  const int extra = s < 8 || s == 28 ? 0 : s / 4 - 1;
  lit(b, 257 + s);
  return b.put(static_cast<uint32_t>(n - base[s]), extra);
}

// Matches of every short distance and of lengths around the word and
// block sizes a copy works in, each followed by enough literals that the
// engine's fast loop decodes it; all checked against the reference.
TEST(Zflate, MatchCopiesOfEveryShortDistance) {
  for (int distance = 1; distance <= 40; ++distance) {
    Bits b;
    b.put(1, 1).put(1, 2);
    for (int k = 0; k < distance; ++k) lit(b, 'a' + k % 26);
    for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 41, 100, 257, 258}) {
      lengthCode(b, length);
      distanceCode(b, distance);
      lit(b, 'z');
    }
    for (int k = 0; k < 40; ++k) lit(b, '0' + k % 10);
    lit(b, 256);
    const std::string out = outcome(b.zlib());
    ASSERT_EQ(out.substr(0, 3), "ok:") << distance;
  }
}

// Literals of very uneven frequencies get codes of up to 15 bits, past the
// decoder's first table, in zlib's dynamic blocks.
TEST(Zflate, LongCodesInDynamicBlocks) {
  std::mt19937 rng(77);
  std::string text;
  for (int i = 0; i < 300000; ++i) {
    int k = 0;
    while (k < 40 && (rng() & 1)) ++k;
    text += static_cast<char>(k * 6 + (rng() % 3 == 0 ? 1 : 0));
  }
  TempDir dir;
  writeFile(dir.path("in"), text);
  const auto r = run(kPython +
                     " -c \"import zlib,sys\nd=sys.argv[1]; s=open(d+'/in','rb').read()\n"
                     "open(d+'/z','wb').write(zlib.compress(s,6))\" " +
                     dir.root());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(outcome(readFile(dir.path("z"))), "ok:" + text);
}

TEST(Zflate, Failures) {
  struct Case {
    std::string name, zlib, message;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte", "\x78", "flux zlib vide"});
  cases.push_back({"header only", "\x78\x9c", "flux deflate tronqué"});
  const std::string whole = zlibCompress(textLike(3000, 9));
  cases.push_back({"cut before the final block ends", whole.substr(0, whole.size() / 2), "flux deflate tronqué"});
  cases.push_back({"stored header cut", std::string("\x78\x9c\x01\x05\x00", 5), "flux deflate tronqué"});
  cases.push_back({"stored bytes cut",
                   std::string("\x78\x9c\x01\x05\x00\xfa\xff"
                               "abc",
                               10),
                   "flux deflate tronqué"});
  cases.push_back({"BTYPE 3", "\x78\x9c\x07", "bloc deflate invalide"});
  {
    Bits b;
    b.put(1, 1).put(1, 2);
    lit(b, 286);
    cases.push_back({"length symbol 286", b.zlib(), "longueur invalide"});
  }
  {
    Bits b;
    b.put(1, 1).put(1, 2);
    lit(b, 257).code(0, 5);
    cases.push_back({"distance before the start", b.zlib(), "distance invalide"});
  }
  {
    // Fixed distance code 30 is no code: 15 bits are read, then it fails.
    Bits b;
    b.put(1, 1).put(1, 2);
    lit(b, 'a');
    lit(b, 257).code(30, 5).put(0, 16);
    cases.push_back({"fixed distance 30", b.zlib(), "code de Huffman invalide"});
    // Cut within those 15 bits: it is the data that ran out.
    Bits c;
    c.put(1, 1).put(1, 2);
    lit(c, 'a');
    lit(c, 257).code(30, 5);
    cases.push_back({"fixed distance 30, cut", c.zlib(), "flux deflate tronqué"});
  }
  for (const Case& c : cases) EXPECT_EQ(outcome(c.zlib), c.message) << c.name;
}

TEST(Zflate, LimitDiscardsButStillFails) {
  std::string z = zlibCompress(textLike(100000, 11));
  EXPECT_EQ(zlibDecompress(z, 0), "");
  EXPECT_EQ(outcome(z, 777), "ok:" + textLike(100000, 11).substr(0, 777));
  // A fault past the limit still comes.
  z = z.substr(0, z.size() - 10);
  EXPECT_EQ(outcome(z, 10), "flux deflate tronqué");
  // One megabyte of a single byte kept to 100 bytes.
  EXPECT_EQ(zlibDecompress(zlibCompress(std::string(1 << 20, 'k')), 100), std::string(100, 'k'));
}

TEST(Zflate, EngineAgreesWithTheReferenceOnDamagedStreams) {
  std::mt19937 rng(42);
  const std::vector<std::string> sources = {zlibCompress(textLike(4000, 1)), zlibCompress(randomBytes(300, 2)),
                                            zlibCompress(std::string(3000, 'r') + textLike(500, 3))};
  for (int round = 0; round < 3000; ++round) {
    std::string z = sources[static_cast<size_t>(round) % sources.size()];
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) z[2 + rng() % (z.size() - 2)] ^= static_cast<char>(1u << (rng() % 8));
    if (rng() % 3 == 0) z.resize(2 + rng() % (z.size() - 2));
    outcome(z, round % 5 == 0 ? static_cast<int64_t>(rng() % 5000) : -1);
  }
}

}  // namespace
}  // namespace varno::zflate
