/*
 * Pins the SHA-256, HMAC, PBKDF2, hexadecimal, password and random helpers to known answers and to
 * one another. The order goes from the bottom up: digests and prepared HMAC states first, then key
 * derivation, then the stored password text, which carries a count, a salt and a key. Random
 * output has no fixed answer, so it is checked by length, alphabet and the difference between two
 * draws. Bad input is treated differently by layer: fromHex and hashPassword raise a CryptoError
 * of kind Value, while verifyPassword answers false to stored text it cannot use.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace varno {
namespace {

// The digest is raw bytes, while the vectors are written as lower-case hexadecimal.
std::string hexSha256(std::string_view s) { return toHex(sha256(s)); }

// ---------------------------------------------------------------- SHA-256

TEST(Sha256, NistVectors) {
  struct Cas {
    std::string message, empreinte;
  };
  // The messages are 0, 3, 56 and 112 bytes long. The last fills one block and leaves 48 bytes,
  // which still share the second block with the padding and the length.
  const Cas cas[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
       "klmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  for (const Cas& c : cas) EXPECT_EQ(hexSha256(c.message), c.empreinte) << c.message;
}

TEST(Sha256, MillionAFedInOddChunks) {
  // Chunk sizes straddle the block boundary in every way: partial top-ups,
  // exact blocks, several blocks at once, empty feeds.
  const std::string a(1000, 'a');
  // One cycle adds up to 656 bytes, 16 more than ten blocks, so each new cycle meets the block
  // boundary at a shifted position. No size may exceed the 1000 bytes of a, or substr would return
  // less than is subtracted from reste.
  const std::size_t tailles[] = {1, 63, 64, 65, 0, 127, 7, 200, 129};
  Sha256State e;
  initSha256(e);
  std::size_t reste = 1000000, k = 0;
  while (reste > 0) {
    // The last chunk is trimmed. After 1524 cycles 256 bytes remain; 1, 63, 64, 65 and 0 take 193
    // of them, so the entry of 127 is cut to 63.
    std::size_t n = std::min(tailles[k++ % std::size(tailles)], reste);
    update(e, std::string_view(a).substr(0, n));
    reste -= n;
  }
  EXPECT_EQ(toHex(finish(e)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Read after finish: the total must still count the message's bytes alone, without the padding.
  EXPECT_EQ(e.total, 1000000);
}

TEST(Sha256, PaddingAroundTheLengthField) {
  // 55 bytes fit the length in the same block, 56 need a second one.
  // Expected values: python3 -c "import hashlib; print(hashlib.sha256(b'a'*N).hexdigest())"
  EXPECT_EQ(hexSha256(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(hexSha256(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  // A message that fills its block exactly leaves the padding and the length a block of their own.
  EXPECT_EQ(hexSha256(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, CompresserReadsTheBlockAtTheOffset) {
  std::string donnees = "xyz" + std::string(64, 'q') + "tail";
  Sha256State direct, parMaj;
  initSha256(direct);
  initSha256(parMaj);
  // Offset 3 skips "xyz", so the block read is exactly the 64 q. Feeding those to update also runs
  // one compression, and without finish there is no padding, so the two h arrays can be compared
  // directly.
  compressBlock(direct, donnees, 3);
  update(parMaj, std::string(64, 'q'));
  EXPECT_EQ(0, std::memcmp(direct.h, parMaj.h, sizeof direct.h));

  // The text has 71 bytes, so 7 is the last offset with a whole block after it; 8 would need 72.
  EXPECT_THROW(compressBlock(direct, donnees, 8), std::out_of_range);
  EXPECT_THROW(compressBlock(direct, "short", 0), std::out_of_range);
}

// ---------------------------------------------------------------- HMAC

TEST(Hmac, Rfc4231Vectors) {
  struct Cas {
    std::string cle, message, attendu;
  };
  const std::string long131(131, '\xaa');
  const Cas cas[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(20, '\x0c'), "Test With Truncation",
       "a3b6167473100ee06e0c796c2955552b"},  // the RFC gives 128 bits only
      {long131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {long131,
       "This is a test using a larger than block-size key and a larger than block-size "
       "data. The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Cas& c : cas) {
    const HmacKeys cles = prepareHmac(c.cle);
    const std::string mac = toHex(hmac(cles.inner, cles.outer, c.message));
    // Only as many digits as the vector gives are compared: 32 for the truncated case, 64 for the
    // others.
    EXPECT_EQ(mac.substr(0, c.attendu.size()), c.attendu) << c.message;
  }
}

TEST(Hmac, PreKeyedStatesAreReusable) {
  const HmacKeys cles = prepareHmac("Jefe");
  const std::string premier = hmac(cles.inner, cles.outer, "what do ya want for nothing?");
  // hmac must leave both prepared states untouched. If it advanced them, this second call would
  // give another code.
  EXPECT_EQ(hmac(cles.inner, cles.outer, "what do ya want for nothing?"), premier);
}

// ---------------------------------------------------------------- PBKDF2

TEST(Pbkdf2, MatchesPythonHashlib) {
  // Expected keys from python3:
  //   hashlib.pbkdf2_hmac('sha256', password, salt, count).hex()
  struct Cas {
    std::string mdp, sel;
    std::int64_t n;
    std::string cle;
  };
  // Counts 1 and 2 separate a fault in the first round from one in the chaining of later rounds.
  // An empty password and an empty salt are valid input.
  const Cas cas[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
      {"", "", 1000, "4fc58a21c100ce1835b8f9991d738b56965d14b24e1761fbdffc69ac5e0b667a"},
      {"mot de passe é", "", 1000, "fed36fe337865d5b17e3a90d7af54da2b28cfd11d86998c0c6ff3ddbbc0cfad8"},
      // 64 bytes are the key as they are; 65 bytes are hashed first.
      {std::string(64, 'x'), "salt", 100, "7e7bfd5d67f46e5cdba4a6f9a6858ce053c37ce45acfcc510968e552793a8a20"},
      {std::string(65, 'x'), "salt", 100, "8cca6033ba4d88c3f66b1a8671a55944102cb433404bb47ac84ed74c62e11eec"},
  };
  for (const Cas& c : cas) EXPECT_EQ(toHex(pbkdf2Sha256(c.mdp, c.sel, c.n)), c.cle) << c.mdp << " / " << c.n;

  // The long password's key is its digest.
  EXPECT_EQ(pbkdf2Sha256(std::string(65, 'x'), "salt", 100), pbkdf2Sha256(sha256(std::string(65, 'x')), "salt", 100));
}

// Here a count below one is raised to one, unlike hashPassword, which refuses it, and
// verifyPassword, which answers false.
TEST(Pbkdf2, CountBelowOneIsASingleRound) {
  const std::string un = pbkdf2Sha256("password", "salt", 1);
  EXPECT_EQ(pbkdf2Sha256("password", "salt", 0), un);
  EXPECT_EQ(pbkdf2Sha256("password", "salt", -7), un);
}

// ---------------------------------------------------------------- hexadecimal

TEST(CryptoHex, RoundTripAndCase) {
  // The length is given because the first byte is zero; without it the string would be empty.
  const std::string octetsBruts("\x00\xab\xff\x10", 4);
  EXPECT_EQ(toHex(octetsBruts), "00abff10");
  EXPECT_EQ(toHex(""), "");
  EXPECT_EQ(fromHex("00ABff10"), octetsBruts);
  EXPECT_EQ(fromHex(""), "");
}

TEST(CryptoHex, BadTextRaisesValueErrors) {
  try {
    fromHex("abc");
    FAIL() << "odd length accepted";
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.kind, CryptoError::Kind::Value);
    EXPECT_STREQ(e.what(), "hex");
  }
  // These have an even length, so they get past the length check and must fail on a digit. Spaces
  // and signs are included because number parsers such as strtol accept them, and "00x1" goes
  // wrong only in its second pair.
  for (const char* mauvais : {"zz", "0g", "a ", " a", "+a", "-1", "\xc3\xa9", "00x1"}) {
    try {
      fromHex(mauvais);
      ADD_FAILURE() << "accepted: " << mauvais;
    } catch (const CryptoError& e) {
      EXPECT_EQ(e.kind, CryptoError::Kind::Value) << mauvais;
    }
  }
}

TEST(CryptoEgalite, ConstantTimeCompare) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("xbc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
  // Two bytes against one: a comparison that stopped at the zero byte would call them equal.
  EXPECT_FALSE(constantTimeEqual(std::string("a\0", 2), "a"));
}

// ---------------------------------------------------------------- passwords

// Made independently with python3:
//   salt = bytes(range(16))
//   key = hashlib.pbkdf2_hmac('sha256', 'secret çà'.encode(), salt, 1000)
const std::string kSelPython = "000102030405060708090a0b0c0d0e0f";
const std::string kClePython = "9368cac0684043828470684d9e0b3ff567b64273ad00cd9a2e28a010d8ca3300";
// The layout is scheme, count, salt and key, joined by dollar signs. Globals in one source file
// are initialised in order of definition, so this one must stay below the two it uses.
const std::string kHashPython = "pbkdf2-sha256$1000$" + kSelPython + "$" + kClePython;

std::string majuscules(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

TEST(CryptoMdp, VerifiesAForeignHash) {
  EXPECT_TRUE(verifyPassword("secret çà", kHashPython));
  EXPECT_FALSE(verifyPassword("secret ca", kHashPython));
  EXPECT_FALSE(verifyPassword("", kHashPython));
}

TEST(CryptoMdp, AcceptedVariantsOfTheStoredText) {
  // Upper-case hexadecimal digits.
  EXPECT_TRUE(
      verifyPassword("secret çà", "pbkdf2-sha256$1000$" + majuscules(kSelPython) + "$" + majuscules(kClePython)));
  // A count with a plus sign or leading zeros.
  EXPECT_TRUE(verifyPassword("secret çà", "pbkdf2-sha256$+1000$" + kSelPython + "$" + kClePython));
  // Leading zeros do not mean octal: 001000 is one thousand, not 512.
  EXPECT_TRUE(verifyPassword("secret çà", "pbkdf2-sha256$001000$" + kSelPython + "$" + kClePython));
  // Empty salt (python3: pbkdf2_hmac('sha256', 'mot de passe é'.encode(), b'', 1000)).
  EXPECT_TRUE(verifyPassword("mot de passe é",
                             "pbkdf2-sha256$1000$$fed36fe337865d5b17e3a90d7af54da2b28cfd11d86998c0c6ff3ddbbc0cfad8"));
  // A salt of another even length.
  const std::string sel3 = "abcdef";
  // The salt is used as its three decoded bytes, not as the six characters of text.
  EXPECT_TRUE(verifyPassword("p", "pbkdf2-sha256$5$" + sel3 + "$" + toHex(pbkdf2Sha256("p", fromHex(sel3), 5))));
}

TEST(CryptoMdp, MalformedStoredTextsAreFalseNotErrors) {
  const std::string s = kSelPython, k = kClePython;
  // Many entries damage a single field of an otherwise valid text. The count of 26 digits does not
  // fit 64 bits and must give false, not a range error.
  const std::string mauvais[] = {
      "",
      "pbkdf2-sha256",
      "pbkdf2-sha256$1000$" + s,
      kHashPython + "$",
      kHashPython + "$extra",
      "PBKDF2-SHA256$1000$" + s + "$" + k,
      "pbkdf2-sha1$1000$" + s + "$" + k,
      "pbkdf2-sha256$0$" + s + "$" + k,
      "pbkdf2-sha256$-1000$" + s + "$" + k,
      "pbkdf2-sha256$10000001$" + s + "$" + k,
      "pbkdf2-sha256$99999999999999999999999999$" + s + "$" + k,
      "pbkdf2-sha256$$" + s + "$" + k,
      "pbkdf2-sha256$+$" + s + "$" + k,
      "pbkdf2-sha256$1e3$" + s + "$" + k,
      "pbkdf2-sha256$ 1000$" + s + "$" + k,
      "pbkdf2-sha256$1000$" + s.substr(1) + "$" + k,    // odd salt
      "pbkdf2-sha256$1000$zz" + s.substr(2) + "$" + k,  // non-hex salt
      "pbkdf2-sha256$1000$" + s + "$" + k.substr(2),    // 31-byte key
      "pbkdf2-sha256$1000$" + s + "$" + k + "00",       // 33-byte key
      "pbkdf2-sha256$1000$" + s + "$" + k.substr(1),    // odd key
      "pbkdf2-sha256$1000$" + s + "$" + k.substr(0, 62) + "xy",
  };
  for (const std::string& h : mauvais) {
    // Starts as true, so a call that throws fails the second check as well.
    bool r = true;
    // The password is the right one for kHashPython, so a parser that overlooked an extra field at
    // the end would return true here.
    EXPECT_NO_THROW(r = verifyPassword("secret çà", h)) << h;
    EXPECT_FALSE(r) << h;
  }
}

TEST(CryptoMdp, HashThenVerify) {
  const std::string a = hashPassword("correct horse", 1000);
  const std::string b = hashPassword("correct horse", 1000);
  EXPECT_NE(a, b);  // fresh salts
  // Both texts verify although they differ, because each carries the salt its key was derived
  // with.
  EXPECT_TRUE(verifyPassword("correct horse", a));
  EXPECT_TRUE(verifyPassword("correct horse", b));
  EXPECT_FALSE(verifyPassword("correct horsf", a));
  EXPECT_FALSE(verifyPassword("Correct horse", b));
}

TEST(CryptoMdp, StoredTextLayout) {
  const std::string h = hashPassword("é", kPasswordIterations);
  // 14 characters of scheme, 7 of count, 32 of salt, a dollar sign and 64 of key make 118. The
  // fixed positions below depend on this size, so a mismatch ends the test here.
  ASSERT_EQ(h.size(), 118u);
  EXPECT_EQ(h.substr(0, 21), "pbkdf2-sha256$120000$");
  EXPECT_EQ(h[53], '$');
  // The first and last digit of the salt (21 and 52) and of the key (54 and 117).
  for (std::size_t i : {21u, 52u, 54u, 117u}) EXPECT_TRUE(std::isxdigit((unsigned char)h[i]));
  EXPECT_TRUE(std::none_of(h.begin(), h.end(), [](char c) { return std::isupper((unsigned char)c); })) << h;
  // The round trip covers the digits in between: fromHex raises on anything that is not
  // hexadecimal, and toHex writes lower case.
  EXPECT_EQ(toHex(fromHex(h.substr(21, 32))), h.substr(21, 32));
  EXPECT_EQ(toHex(fromHex(h.substr(54))), h.substr(54));
  EXPECT_TRUE(verifyPassword("é", h));
}

TEST(CryptoMdp, HashRefusesCountsItCouldNotVerify) {
  // Both sides of the accepted range are tried, and the smallest valid count, 1, is checked after
  // the loop. The casts give the list a single element type, which its deduction needs.
  for (std::int64_t n : {std::int64_t(0), std::int64_t(-1), kMaxIterations + 1}) {
    try {
      hashPassword("x", n);
      ADD_FAILURE() << "count accepted: " << n;
    } catch (const CryptoError& e) {
      EXPECT_EQ(e.kind, CryptoError::Kind::Value);
    }
  }
  EXPECT_TRUE(verifyPassword("x", hashPassword("x", 1)));
}

TEST(CryptoMdp, RandomPasswordLengthAndAlphabet) {
  const std::string alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  ASSERT_EQ(alphabet.size(), 57u);
  struct Cas {
    std::int64_t demande;
    std::size_t obtenu;
  };
  // The requested length is clamped to 8 through 128. The extreme values catch a narrowing before
  // the clamp: INT64_MAX cut to 32 bits would be -1 and give 8 instead of 128.
  const Cas cas[] = {{INT64_MIN, 8}, {-3, 8},    {0, 8},     {8, 8},      {9, 9},
                     {16, 16},       {127, 127}, {128, 128}, {1000, 128}, {INT64_MAX, 128}};
  std::set<char> vus;
  for (const Cas& c : cas) {
    const std::string m = randomPassword(c.demande);
    EXPECT_EQ(m.size(), c.obtenu) << c.demande;
    for (char ch : m) {
      EXPECT_NE(alphabet.find(ch), std::string::npos) << ch;
      vus.insert(ch);
    }
  }
  // Enough draws to meet every character (each is missed with odds ~1e-45).
  for (int i = 0; i < 50; ++i)
    for (char ch : randomPassword(128)) vus.insert(ch);
  // A character that is never drawn leaves the set short of 57, and a stray one can push it past.
  EXPECT_EQ(vus.size(), alphabet.size());
  EXPECT_NE(randomPassword(128), randomPassword(128));
}

TEST(CryptoAleatoire, GivesTheRequestedBytes) {
  EXPECT_EQ(randomBytes(0), "");
  const std::string a = randomBytes(1 << 16);
  EXPECT_EQ(a.size(), 1u << 16);
  // Two equal draws of 65536 random bytes are practically impossible, so equality would mean a
  // source that repeats itself.
  EXPECT_NE(a, randomBytes(1 << 16));
}

TEST(CryptoOctets, TextBytesUnchanged) {
  // Four bytes: two for é in UTF-8, a zero and z. The zero must not end the text.
  const std::string t("é\0z", 4);
  EXPECT_EQ(textBytes(t), t);
}

TEST(CryptoMdp, VerificationWorkHasACeiling) {
  const std::string h = hashPassword("mdp", 1000);
  // The ceiling is inclusive: a hash of 1000 rounds passes at 1000 and is refused at 999.
  EXPECT_TRUE(verifyPassword("mdp", h, 1000));
  EXPECT_TRUE(verifyPassword("mdp", h));
  // A hash that asks more than the ceiling is refused, even with the right
  // password; a malformed one stays faux, never an error.
  EXPECT_FALSE(verifyPassword("mdp", h, 999));
  EXPECT_FALSE(verifyPassword("mdp", h, 1));
  EXPECT_FALSE(verifyPassword("mdp", "pbkdf2-sha256$x$$", 2));
}

}  // namespace
}  // namespace varno
