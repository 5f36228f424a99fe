// Package binaire in a real interpreter: packing checked byte for byte
// against python3's struct module, unpacking of python-packed bytes, and
// the format language's edge cases and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "donnees_prog.h"
#include "lang/run_limits.h"
#include "tests/run_limits_scope.h"

namespace varno {
namespace {

// Runs small scripts that call coder, decoder, taille, hex and dehex, and compares their dumped
// results or error messages with expected text. Packing and unpacking are checked against bytes
// that python3 computes on its own, and the remaining cases against literal values. Each test
// builds its own DonneesProg, so no script state passes from one to the next. Results travel as
// hex or dumped text, which keeps raw bytes out of the comparisons.
struct PackCase {
  const char* format;  // binaire format
  // Pasted after the format in the call to coder, so each comma separates two arguments.
  const char* values;  // its values, as script expressions
  // Has to give a bytes value, because .hex() is applied to it. Its formats name a byte order
  // wherever fields could otherwise be padded, as python's native mode aligns them.
  const char* python;  // python3 expression giving the same bytes
};

// Formats whose bytes python3's struct module (or plain byte arithmetic for
// the items it lacks) computes independently.
const PackCase kPackCases[] = {
    {"<h>h", "1, 1", "struct.pack('<h', 1) + struct.pack('>h', 1)"},
    {"i", "1", "struct.pack('<i', 1)"},
    {"!I", "1", "struct.pack('>I', 1)"},
    {"bB", "-128, 255", "struct.pack('<bB', -128, 255)"},
    {"b", "300", "struct.pack('<B', 300 & 255)"},
    {"H", "-1", "struct.pack('<H', 65535)"},
    {"<hHiI", "-2, 65535, -3, 4294967295", "struct.pack('<hHiI', -2, 65535, -3, 4294967295)"},
    {">hHiI", "-2, 65535, -3, 4294967295", "struct.pack('>hHiI', -2, 65535, -3, 4294967295)"},
    {"<lLjJ", "-5, -1, 9223372036854775807, 1", "struct.pack('<qQqQ', -5, 2**64 - 1, 2**63 - 1, 1)"},
    {">lLjJ", "-5, -1, 9223372036854775807, 1", "struct.pack('>qQqQ', -5, 2**64 - 1, 2**63 - 1, 1)"},
    {"<fdn", "0.1, 0.1, -2.5", "struct.pack('<fdd', 0.1, 0.1, -2.5)"},
    {">fdn", "0.1, 1e300, -0.0", "struct.pack('>fdd', 0.1, 1e300, -0.0)"},
    {"=f", "3", "struct.pack('<f', 3.0)"},
    {"i3", "-2", "(-2).to_bytes(3, 'little', signed=True)"},
    {">I3", "16777214", "(16777214).to_bytes(3, 'big')"},
    {"i1I2i8", "-1, 513, -7", "struct.pack('<bHq', -1, 513, -7)"},
    {"z z", "'ab', ''", "b'ab\\0\\0'"},
    {"s2", "'abc'", "struct.pack('<H', 3) + b'abc'"},
    {">s3", "'xy'", "(2).to_bytes(3, 'big') + b'xy'"},
    {"s", "'abc'", "struct.pack('<Q', 3) + b'abc'"},
    {"s0", "''", "struct.pack('<Q', 0)"},
    {"c4c0", "'ab', ''", "struct.pack('4s', b'ab')"},
    {"h4x3", "5", "struct.pack('<hx', 5)"},
    {"xbx", "7", "struct.pack('xbx', 7)"},
    {"i", "'12'", "struct.pack('<i', 12)"},
    {"I12", "-1", "b'\\xff' * 12"},
    {">i9", "258", "(258).to_bytes(9, 'big')"},
};

// An order mark holds until the next one, and without any the order is little-endian. Integers too
// large for their item keep their low bytes, so 300 in b gives 300 & 255 = 44, and wide items
// repeat the sign, so -1 in I12 is twelve ff bytes. A string item s with no size, or with size 0,
// gets an 8-byte length in front.
TEST(Binaire, PacksLikePythonStruct) {
  DonneesProg p;
  std::string script = "import struct\n";
  // All cases go into a single python run, one printed line each. The outer brackets make .hex()
  // apply to a whole sum of bytes and not just to its last term.
  for (const PackCase& c : kPackCases) script += std::string("print((") + c.python + ").hex())\n";
  std::string want = p.python(script);
  // Stops here if python failed; otherwise each case would be compared with a piece of the error
  // text.
  ASSERT_EQ(want.rfind("ERREUR", 0), std::string::npos) << want;
  std::istringstream lines(want);
  for (const PackCase& c : kPackCases) {
    std::string line;
    // Lines are matched to cases by position, so this loop must walk the table in the same order
    // as the one that built the script.
    std::getline(lines, line);
    EXPECT_EQ(p.dumped(std::string("retourner binaire.hex(binaire.coder('") + c.format + "', " + c.values + "))"),
              "'" + line + "'")
        << c.format;
  }
}

TEST(Binaire, UnpacksPythonBytes) {
  DonneesProg p;
  // The end='' keeps a line break out of the hex text, which is handed to dehex as it stands.
  std::string hex = p.python(
      "import struct\n"
      "print((struct.pack('<bBhHiIqQfd', -1, 255, -2, 65535, -3, 4294967295, -4, 2**64 - 1, 0.1, 0.1)"
      " + struct.pack('>hI', -300, 70000) + b'hi\\0' + struct.pack('<H', 3) + b'abc').hex(), end='')\n");
  p.global("DONNEES", strV(hex));
  // SUITE is the 1-based position after the last byte read: 42 bytes of numbers, 6 big-endian, 3
  // for the z string and 5 for the s2 one make 56, hence 57. The unsigned 2**64 - 1 comes back as
  // -1 because script integers are signed 64-bit, and the 4-byte 0.1 shows the digits it lost.
  EXPECT_EQ(p.dumped("retourner binaire.decoder('<bBhHiIlLfd>hI z<s2', binaire.dehex(DONNEES))"),
            "{-1,255,-2,65535,-3,4294967295,-4,-1,0.10000000149011612f,0.1f,-300,70000,'hi','abc',SUITE=57}");
}

TEST(Binaire, DecodesTheFormatItems) {
  DonneesProg p;
  // Reading starts at position 1 unless a third argument says otherwise: H at position 3 reads the
  // bytes 02 03 as 0x0302 = 770 and leaves SUITE at 5. In the nine-byte row the leading ff lies
  // beyond 64 bits and is dropped. A c4 item keeps its padding zeros, while z leaves out its end
  // mark but counts it in SUITE.
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"binaire.decoder('b', binaire.dehex('ff'))", "{-1,SUITE=2}"},
      {"binaire.decoder('B', binaire.dehex('ff'))", "{255,SUITE=2}"},
      {"binaire.decoder('i3', binaire.dehex('feffff'))", "{-2,SUITE=4}"},
      {"binaire.decoder('I3', binaire.dehex('feffff'))", "{16777214,SUITE=4}"},
      {"binaire.decoder('z', 'ab' .. binaire.dehex('00'))", "{'ab',SUITE=4}"},
      {"binaire.decoder('c4', binaire.coder('c4', 'ab'))", "{'ab\\0\\0',SUITE=5}"},
      {"binaire.decoder('c0', '')", "{'',SUITE=1}"},
      {"binaire.decoder('x', '')", "{SUITE=2}"},
      {"binaire.decoder('H', binaire.dehex('00010203'), 3)", "{770,SUITE=5}"},
      {"binaire.decoder('', 'abc', 7)", "{SUITE=7}"},
      {"binaire.decoder('>I9', binaire.dehex('ff0000000000000102'))", "{258,SUITE=10}"},
      {"binaire.decoder('f', binaire.coder('f', 0.1))", "{0.10000000149011612f,SUITE=5}"},
      {"binaire.decoder('d', binaire.coder('d', 0.1))", "{0.1f,SUITE=9}"},
  };
  for (const Case& c : cases) {
    // The table cannot hold real zero bytes, since building a string from a char pointer stops at
    // the first one.
    std::string want = c.want;
    // The dump shows zero bytes as they are; write them as \0 in the table.
    for (size_t at; (at = want.find("\\0")) != std::string::npos;) want.replace(at, 2, std::string(1, '\0'));
    EXPECT_EQ(p.dumped(std::string("retourner ") + c.src), want) << c.src;
  }
}

TEST(Binaire, SizesAndHex) {
  DonneesProg p;
  // Items are summed without alignment: 2 + 2 + 2 + 5 + 1 = 12. In the third format i0 takes the
  // default 4 bytes, I7 takes 7 and x stays 1 despite its digit, which makes 12 again. An unknown
  // letter adds nothing here, whereas coder and decoder raise an error.
  EXPECT_EQ(p.dumped("retourner {binaire.taille('<hhi2c5x'), binaire.taille('bq'), binaire.taille('i0I7 x3'),"
                     " binaire.taille('')}"),
            "{12,1,12,0}");
  // Digits are read in pairs, and a pair may hold a single digit: #a, _a and a_ each give 0a.
  // Upper-case digits are accepted and come back in lower case.
  EXPECT_EQ(p.dumped("retourner {binaire.hex(binaire.dehex('00ABff')), binaire.hex(''), binaire.dehex(''),"
                     " binaire.hex(binaire.dehex('#a_aa_0b'))}"),
            "{'00abff','','','0a0a0a0b'}");
}

TEST(Binaire, Errors) {
  DonneesProg p;
  const std::string kShort = "données trop courtes pour « decoder »";
  // Unlike i or s, c has no default size, so all three functions refuse it bare.
  const std::string kMissing = "taille manquante pour « c » dans le format";
  // Argument numbers count the format as the first, so the first value is n°2. The oversized
  // lengths, sizes and positions check that the bounds hold without wrapping: a length of eight ff
  // bytes must read as too long, and c9223372036854775807c1 must fail although its sum overflows
  // 64 bits.
  struct Case {
    const char* src;
    std::string want;
  };
  const Case cases[] = {
      {"binaire.coder('c', 'a')", kMissing},
      {"binaire.decoder('c', 'a')", kMissing},
      {"binaire.taille('c')", kMissing},
      {"binaire.coder('c1', 'ab')", "argument n°2 invalide pour « coder » (chaîne plus longue que la taille donnée)"},
      {"binaire.coder('bc1', 1, 'ab')",
       "argument n°3 invalide pour « coder » (chaîne plus longue que la taille donnée)"},
      {"binaire.coder('4', 1)", "option de format invalide « 4 »"},
      {"binaire.decoder('4', 'a')", "option de format invalide « 4 »"},
      {"binaire.coder('q', 1)", "option de format invalide « q »"},
      {"binaire.coder('b~', 1)", "option de format invalide « ~ »"},
      {"binaire.coder('hh', 1)", "argument n°3 invalide pour « coder » (nombre attendu, nul reçu)"},
      {"binaire.coder('h', 1.5)", "argument n°2 invalide pour « coder » (nombre entier attendu)"},
      {"binaire.decoder('h', 'a')", kShort},
      {"binaire.decoder('xh', 'ab')", kShort},
      {"binaire.decoder('d', 'abcdefg')", kShort},
      {"binaire.decoder('s2', binaire.dehex('0500') .. 'abcd')", kShort},
      {"binaire.decoder('s', binaire.dehex('ffffffffffffffff') .. 'abcd')", kShort},
      {"binaire.decoder('s9', 'abcd')", kShort},
      {"binaire.decoder('c5', 'abcd')", kShort},
      {"binaire.decoder('i99999999999999999999', 'abcd')", kShort},
      {"binaire.decoder('b', 'a', 0)", kShort},
      {"binaire.decoder('b', 'a', -9223372036854775807)", kShort},
      {"binaire.decoder('b', 'a', 9223372036854775807)", kShort},
      {"binaire.decoder('z', 'ab')", "chaîne non terminée pour « z »"},
      {"binaire.decoder('z', 'a' .. binaire.dehex('00'), 5)", "chaîne non terminée pour « z »"},
      {"binaire.taille('bz')", "taille variable pour « z »"},
      {"binaire.taille('s2')", "taille variable pour « s »"},
      {"binaire.coder('c99999999999', '')", "taille trop grande dans le format"},
      {"binaire.taille('c9223372036854775807c1')", "taille trop grande dans le format"},
      {"binaire.dehex('abc')", "longueur hexadécimale impaire"},
      {"binaire.dehex('zz')", "chaîne hexadécimale invalide"},
      {"binaire.dehex('__')", "chaîne hexadécimale invalide"},
      {"binaire.dehex('a#')", "chaîne hexadécimale invalide"},
  };
  // The call is assigned to x to form a full statement; the message alone is compared.
  for (const Case& c : cases) EXPECT_EQ(p.raised(std::string("x = ") + c.src), c.want) << c.src;
}

// A host that lowers the longest text built-ins make lowers the largest
// item alike.
TEST(Binaire, LoweredTextBoundLimitsItems) {
  DonneesProg p;
  RunLimits lowered;
  // 2^20 = 1048576, so the sizes below fall one past the bound and exactly on it.
  lowered.maxText = std::size_t(1) << 20;
  // Has to stay alive for the three calls below, which run under the lowered bound.
  ScopedRunLimits scope(lowered);
  EXPECT_EQ(p.raised("x = binaire.coder('c1048577', '')"), "taille trop grande dans le format");
  // The value is empty, so it is the size written in the format that is refused, not the length of
  // the text.
  EXPECT_EQ(p.raised("x = binaire.coder('s1048577', '')"), "taille trop grande dans le format");
  // The bound itself is allowed; this text is what raised gives when the script ends without an
  // error.
  EXPECT_EQ(p.raised("x = binaire.coder('c1048576', '')"), "(aucune erreur)");
}

}  // namespace
}  // namespace varno
