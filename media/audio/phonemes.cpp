// Numbers in words and the letter-to-sound rules; see phonemes.h.
#include "media/audio/phonemes.h"

#include <array>
#include <cstring>

#include "base/text.h"
#include "base/unicase.h"

namespace varno::audio {

namespace {

// Runs to 19 because 70 to 79 and 90 to 99 are built on the sixties and eighties with a unit of 10
// to 19; that is also why the tens table repeats "soixante" and "quatre-vingt". Its first two
// entries are blank since numbers below 20 never reach it.
constexpr std::array<const char*, 20> kFrUnits = {
    "zéro", "un",   "deux",  "trois",  "quatre",   "cinq",   "six",   "sept",     "huit",     "neuf",
    "dix",  "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
constexpr std::array<const char*, 20> kEnUnits = {
    "zero", "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
    "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<const char*, 10> kFrTens = {"",          "",         "vingt",    "trente",       "quarante",
                                                 "cinquante", "soixante", "soixante", "quatre-vingt", "quatre-vingt"};
constexpr std::array<const char*, 10> kEnTens = {"",      "",      "twenty",  "thirty", "forty",
                                                 "fifty", "sixty", "seventy", "eighty", "ninety"};

// Splits off millions, then thousands, and leaves the rest to below1000, whose argument must stay
// within 0 to 999. One thousand is "mille" without "un". 2500000000 has q = 2500 and becomes "deux
// mille cinq cents millions".
std::string frenchMagnitude(uint64_t n) {
  if (n < 1000) return below1000(static_cast<int>(n));
  if (n < 1000000) {
    const uint64_t q = n / 1000, r = n % 1000;
    std::string s = q == 1 ? "mille" : below1000(static_cast<int>(q)) + " mille";
    if (r) s += " " + below1000(static_cast<int>(r));
    return s;
  }
  const uint64_t q = n / 1000000, r = n % 1000000;
  // From 10^9 the count of millions passes 999: it is spelled whole.
  std::string s = q < 1000 ? below1000(static_cast<int>(q)) : frenchMagnitude(q);
  // The plural starts at two million: 1999999 still begins with "un million".
  s += n < 2000000 ? " million" : " millions";
  if (r) s += " " + frenchMagnitude(r);
  return s;
}

std::string englishMagnitude(uint64_t n) {
  if (n < 20) return kEnUnits[n];
  if (n < 100) {
    std::string s = kEnTens[n / 10];
    if (n % 10) s += std::string(" ") + kEnUnits[n % 10];
    return s;
  }
  // Spells the quotient, the unit word and then a remainder that is not 0, each through
  // englishMagnitude. There is no word above million, so 10^9 reads "one thousand million".
  auto part = [](uint64_t q, const char* word, uint64_t r) {
    std::string s = englishMagnitude(q) + word;
    if (r) s += " " + englishMagnitude(r);
    return s;
  };
  if (n < 1000) return std::string(kEnUnits[n / 100]) + " hundred" + (n % 100 ? " " + englishMagnitude(n % 100) : "");
  if (n < 1000000) return part(n / 1000, " thousand", n % 1000);
  return part(n / 1000000, " million", n % 1000000);
}

// The magnitude of n as unsigned: -INT64_MIN does not fit an int64.
uint64_t phMagnitudeOf(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

}  // namespace

// Takes 0 to 99; nothing checks the range before the tables are indexed. For 71, u becomes 1 + 10
// = 11 and gives "soixante et onze"; 81 keeps u = 1 and gives "quatre-vingt-un"; 91 gives
// "quatre-vingt-onze".
std::string below100(int n) {
  if (n < 20) return kFrUnits[n];
  std::string w = kFrTens[n / 10];
  int u = n % 10;
  if ((n >= 70 && n <= 79) || n >= 90) u += 10;
  // 70 and 90 have u = 10 by now, so only 20 to 60 and 80 end here, and 80 alone takes the final
  // s.
  if (u == 0) return n >= 80 && n <= 89 ? w + "s" : w;
  if (u == 1 && n < 80) return w + " et un";
  if (u == 11 && n >= 70 && n <= 79) return w + " et onze";
  return w + "-" + kFrUnits[u];
}

// Takes 0 to 999. "cent" has its s only when it is multiplied and ends the number: 200 is "deux
// cents", 201 is "deux cent un", 100 is "cent".
std::string below1000(int n) {
  if (n < 100) return below100(n);
  std::string s = n < 200 ? std::string("cent") : std::string(kFrUnits[n / 100]) + " cent";
  const int r = n % 100;
  if (n >= 200 && r == 0) s += "s";
  if (r) s += " " + below100(r);
  return s;
}

std::string numberToFrench(int64_t n) {
  return n < 0 ? "moins " + frenchMagnitude(phMagnitudeOf(n)) : frenchMagnitude(phMagnitudeOf(n));
}

std::string numberToEnglish(int64_t n) {
  return n < 0 ? "minus " + englishMagnitude(phMagnitudeOf(n)) : englishMagnitude(phMagnitudeOf(n));
}

// A code other than "fr" selects English. Signs stay in the text as characters, so "-5" becomes "-
// cinq " and no negative value is converted here. Testing single bytes for digits is sound in
// UTF-8, whose multibyte sequences contain no ASCII byte.
std::string spellNumbers(std::string_view text, std::string_view code) {
  const bool fr = code == "fr";
  const auto& units = fr ? kFrUnits : kEnUnits;
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    if (!isAsciiDigit(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && isAsciiDigit(text[j])) ++j;
    const std::string_view run = text.substr(i, j - i);
    if (run.size() >= 10) {
      // Telephone numbers and the like: digit by digit.
      for (char d : run) out += std::string(" ") + units[d - '0'];
    } else {
      int64_t v = 0;  // at most nine digits: fits
      for (char d : run) v = v * 10 + (d - '0');
      // The spaces on both sides keep the number apart from letters that touch it: "3kg" becomes "
      // trois kg", two words. Leading zeros are lost, so "007" reads as 7.
      out += " " + (fr ? numberToFrench(v) : numberToEnglish(v)) + " ";
    }
    i = j;
  }
  return out;
}

// Expects a lower-case code point; a capital is returned unchanged. é, è and ç survive because
// they change the sound, and ê and ë join è.
std::string stripAccentsKeep(char32_t cp) {
  switch (cp) {
    case U'à':
    case U'â':
    case U'ä': return "a";
    case U'é': return "é";
    case U'è':
    case U'ê':
    case U'ë': return "è";
    case U'ç': return "ç";
    case U'î':
    case U'ï': return "i";
    case U'ô':
    case U'ö': return "o";
    case U'ù':
    case U'û':
    case U'ü': return "u";
    case U'ÿ': return "y";
    case U'œ': return "oe";
    case U'æ': return "ae";
    default: {
      std::string s;
      utf8Append(s, cp);
      return s;
    }
  }
}

// y counts as a vowel. The digits 1 and 2 that stand for é and è in frenchWord do not, so rules
// that concern them must name them separately.
bool isV(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

namespace {

// The byte at k, or 0 past the end (0 is no letter of any rule).
struct PhWord {
  std::string w;
  // Must be set from w.size() after construction, as both word functions do; until then at()
  // returns 0 everywhere. It is signed so that positions such as i - 1 or n - 3 may go negative
  // and simply fail to match.
  int n = 0;
  char at(int k) const { return k >= 0 && k < n ? w[static_cast<size_t>(k)] : '\0'; }
  bool has(int k, std::string_view s) const {
    return k >= 0 && k + static_cast<int>(s.size()) <= n &&
           std::string_view(w).substr(static_cast<size_t>(k), s.size()) == s;
  }
  bool endsWith(std::string_view s) const { return has(n - static_cast<int>(s.size()), s); }
};

// The zero test is needed because strchr also finds the terminator: without it, the end of a word
// would belong to every set.
bool phOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The French word as the rules read it: lower case, accents that do not
// matter removed, é è ç as 1 2 3.
std::string phFrenchBytes(std::string_view word) {
  // Gives each letter the rules know one byte, so that they can look ahead by position. œ becomes
  // "oe", which lets "œu" meet the "oeu" rule. Other letters keep their UTF-8 bytes, which the
  // rules leave silent.
  std::string w;
  size_t pos = 0;
  while (pos < word.size()) {
    char32_t cp;
    if (!utf8Decode(word, pos, cp)) cp = 0xFFFD;
    std::string part = stripAccentsKeep(lowerOf(cp));
    if (part == "é")
      part = "1";
    else if (part == "è")
      part = "2";
    else if (part == "ç")
      part = "3";
    w += part;
  }
  return w;
}

}  // namespace

// Reads left to right; at each position the first matching rule emits its sounds and moves i past
// the letters it used, so the order of the rules is part of their meaning. "chaud" gives S for
// "ch", o for "au", and the final d is dropped.
PhonemeList frenchWord(std::string_view word) {
  PhWord W{phFrenchBytes(word), 0};
  W.n = static_cast<int>(W.w.size());
  const int n = W.n;
  PhonemeList out;
  auto emit = [&](std::initializer_list<const char*> ps) {
    for (const char* p : ps) out.emplace_back(p);
  };
  // Nasal test: m or n, then the end, or a byte that is no vowel, é, è, m, n.
  auto N = [&](int k) {
    // "bon" passes at its final n, and so does "bonté", where t follows; "bonne" fails because a
    // second n follows, so its o stays oral.
    const char c = W.at(k);
    if (c != 'm' && c != 'n') return false;
    if (k + 1 >= n) return true;
    const char d = W.at(k + 1);
    return !(isV(d) || d == '1' || d == '2' || d == 'm' || d == 'n');
  };
  int i = 0;
  while (i < n) {
    const char ch = W.at(i);
    const char x1 = W.at(i + 1), x2 = W.at(i + 2);
    // End-of-word rules.
    if (n >= 3 && i == n - 1 && ch == 'e') break;
    // The minimum lengths of these endings spare short words, where the same letters carry the
    // only vowel: "tables" loses its "es", but "les" does not.
    if (n >= 4 && i == n - 2 && ch == 'e' && W.at(n - 1) == 's') {
      i += 2;
      continue;
    }
    // "parlent" loses its ending, while "vent", with four letters, goes on to the nasal rule and
    // gives v A~.
    if (n >= 5 && i == n - 3 && W.endsWith("ent")) {
      i += 3;
      continue;
    }
    // A one-letter word keeps its consonant: textToPhonemes splits "d'eau" at the apostrophe, and
    // the d must still be heard.
    if (n != 1 && i == n - 1 && phOneOf(ch, "dgpstxz")) break;
    // Drops both letters, where the rule above would silence just the last: the g of "vingt" would
    // otherwise be sounded.
    if (n >= 4 && i == n - 2 &&
        (W.endsWith("gt") || W.endsWith("ds") || W.endsWith("ts") || W.endsWith("ps") || W.endsWith("ct"))) {
      i += 2;
      continue;
    }
    // "parler" ends in e; "mer" is too short for this rule and gives m E R through the letter
    // rules.
    if (n >= 4 && i == n - 2 && W.endsWith("er")) {
      emit({"e"});
      i += 2;
      continue;
    }
    if (i == n - 2 && W.endsWith("ez")) {
      emit({"e"});
      break;
    }
    // Groups.
    if (W.has(i, "eau")) {
      emit({"o"});
      i += 3;
      continue;
    }
    // Must precede "oi", which would take the first two letters. The nasal test separates "coin"
    // (k w E~) from "moine" (m w a n). The "ain" and "ein" rule stands before "ai" and "ei" for
    // the same reason.
    if (W.has(i, "oin") && N(i + 2)) {
      emit({"w", "E~"});
      i += 3;
      continue;
    }
    if (W.has(i, "oi")) {
      emit({"w", "a"});
      i += 2;
      continue;
    }
    if (W.has(i, "ou")) {
      emit({"u"});
      i += 2;
      continue;
    }
    if (W.has(i, "au")) {
      emit({"o"});
      i += 2;
      continue;
    }
    if ((W.has(i, "ain") || W.has(i, "ein")) && N(i + 2)) {
      emit({"E~"});
      i += 3;
      continue;
    }
    if (W.has(i, "ai") || W.has(i, "ei")) {
      emit({"E"});
      i += 2;
      continue;
    }
    if (W.has(i, "eu")) {
      emit({"2"});
      i += 2;
      continue;
    }
    if (W.has(i, "oeu")) {
      emit({"2"});
      i += 3;
      continue;
    }
    // "fille" gives f i j. At the start of a word, as in "illusion", the letters are read singly.
    if (i > 0 && W.has(i, "ill")) {
      emit({"i", "j"});
      i += 3;
      continue;
    }
    // Takes the vowel together with its m or n, so the consonant is not sounded again. Other
    // letters before a nasal fall through to the rules below.
    if (i + 1 < n && N(i + 1)) {
      if (ch == 'a' || ch == 'e') {
        emit({"A~"});
        i += 2;
        continue;
      }
      if (ch == 'i' || ch == 'y') {
        emit({"E~"});
        i += 2;
        continue;
      }
      if (ch == 'u') {
        emit({"E~"});
        i += 2;
        continue;
      }
      if (ch == 'o') {
        emit({"O~"});
        i += 2;
        continue;
      }
    }
    if (W.has(i, "ch")) {
      emit({"S"});
      i += 2;
      continue;
    }
    if (W.has(i, "ph")) {
      emit({"f"});
      i += 2;
      continue;
    }
    if (W.has(i, "th")) {
      emit({"t"});
      i += 2;
      continue;
    }
    if (W.has(i, "gn")) {
      emit({"J"});
      i += 2;
      continue;
    }
    if (W.has(i, "qu")) {
      emit({"k"});
      i += 2;
      continue;
    }
    // The u is mute only before e, i, é or è, as in "guerre"; elsewhere g and u are read as
    // separate letters.
    if (W.has(i, "gu") && i + 2 < n && phOneOf(x2, "ei12")) {
      emit({"g"});
      i += 2;
      continue;
    }
    // Single letters.
    const bool soft = phOneOf(x1, "eiy12");
    // Vowels advance i themselves and use continue, so two equal vowels are both read, as in
    // "créé". Consonants use break to reach the step after the switch, which skips a doubled
    // letter.
    switch (ch) {
      case 'a':
        emit({"a"});
        ++i;
        continue;
      case '1':
        emit({"e"});
        ++i;
        continue;
      case '2':
        emit({"E"});
        ++i;
        continue;
      case 'i':
      case 'y':
        emit({i > 0 && isV(x1) ? "j" : "i"});
        ++i;
        continue;
      case 'o':
        // Open O needs a following consonant that is not the last letter: "porte" has O, "mot" has
        // o.
        emit({x1 != '\0' && !isV(x1) && i + 2 < n ? "O" : "o"});
        ++i;
        continue;
      case 'u':
        emit({"y"});
        ++i;
        continue;
      case 'e': {
        // x2 is 0 past the end, and 0 is no vowel, so without this flag the end of the word would
        // pass for a second consonant. The tests below depend on their order: "secret" has c then
        // r after its first e and gives @, "merci" has two other consonants and gives E, "belle"
        // has a double l and gives E.
        const bool hasX2 = i + 2 < n;
        if (phOneOf(x1, "bcdfgkptv") && hasX2 && (x2 == 'r' || x2 == 'l'))
          emit({"@"});
        else if (x1 != '\0' && hasX2 && !isV(x1) && !isV(x2) && x1 != x2)
          emit({"E"});
        else if (x1 != '\0' && x1 == x2 && phOneOf(x1, "lmnrst"))
          emit({"E"});
        else if (i == n - 1)
          emit({"@"});
        else if (i + 1 == n - 1 && phOneOf(x1, "cflr"))
          emit({"E"});
        else if (i + 1 == n - 1 && x1 == 't') {
          emit({"e"});
          i += 2;
          continue;
        } else
          emit({"@"});
        ++i;
        continue;
      }
      case '3': emit({"s"}); break;
      case 'b': emit({"b"}); break;
      case 'c': emit({soft ? "s" : "k"}); break;
      case 'd': emit({"d"}); break;
      case 'f': emit({"f"}); break;
      case 'g': emit({soft ? "Z" : "g"}); break;
      case 'h': break;
      case 'j': emit({"Z"}); break;
      case 'k':
      case 'q': emit({"k"}); break;
      case 'l': emit({"l"}); break;
      case 'm': emit({"m"}); break;
      case 'n': emit({"n"}); break;
      case 'p': emit({"p"}); break;
      case 'r': emit({"R"}); break;
      case 's': {
        const char before = W.at(i - 1);
        // "rose" has z between its vowels; in "casser" the next letter is another s, so the sound
        // stays s. At the start of a word `before` is 0, which also gives s.
        emit({(isV(before) || before == '1' || before == '2') && isV(x1) ? "z" : "s"});
        break;
      }
      case 't': emit({"t"}); break;
      case 'v': emit({"v"}); break;
      case 'w': emit({"w"}); break;
      case 'x': emit({"k", "s"}); break;
      case 'z': emit({"z"}); break;
      default: break;  // silent
    }
    // Consonants and silent bytes: a doubled byte is read once.
    i += x1 == ch ? 2 : 1;
  }
  return out;
}

// Works like frenchWord, with letter groups from a table tried before single letters, and uses the
// same sound symbols plus "_h". Only ASCII is lowered, and bytes of other letters are silent.
// "light" gives l, then a i for "igh", then t.
PhonemeList englishWord(std::string_view word) {
  PhWord W{asciiLower(word), 0};
  W.n = static_cast<int>(W.w.size());
  const int n = W.n;
  PhonemeList out;
  auto emit = [&](std::initializer_list<const char*> ps) {
    for (const char* p : ps) out.emplace_back(p);
  };
  // A row with one sound leaves the second pointer null, which the copying loop tests.
  struct Row {
    const char* letters;
    const char* sounds[2];
  };
  static constexpr Row kRows[] = {
      {"th", {"z"}},      {"sh", {"S"}},      {"ch", {"t", "S"}}, {"ph", {"f"}},       {"ng", {"n"}},
      {"ee", {"i"}},      {"ea", {"i"}},      {"oo", {"u"}},      {"ou", {"a", "u"}},  {"ow", {"a", "u"}},
      {"ai", {"e", "i"}}, {"ay", {"e", "i"}}, {"oa", {"o"}},      {"igh", {"a", "i"}},
  };
  int i = 0;
  while (i < n) {
    const char ch = W.at(i);
    if (n >= 3 && i == n - 1 && ch == 'e') break;
    bool matched = false;
    // The first match wins. No entry is the beginning of another, so their order is free; a longer
    // group that shares a beginning would have to come first.
    for (const auto& row : kRows) {
      if (W.has(i, row.letters)) {
        for (const char* p : row.sounds)
          if (p) out.emplace_back(p);
        i += static_cast<int>(std::strlen(row.letters));
        matched = true;
        break;
      }
    }
    if (matched) continue;
    const char x1 = W.at(i + 1), x2 = W.at(i + 2);
    // True for a vowel, one letter and a final e: "time" gives t a m. The rule for 'a' does not
    // need the e to be last, so "paper" has e as well.
    const bool lastE = x2 == 'e' && i + 3 == n;
    switch (ch) {
      case 'a': emit({i + 2 < n && x2 == 'e' && !phOneOf(x1, "aeiou") ? "e" : "a"}); break;
      case 'e': emit({"E"}); break;
      case 'i': emit({lastE ? "a" : "i"}); break;
      case 'o': emit({lastE ? "o" : "O"}); break;
      case 'u': emit({"@"}); break;
      case 'c': emit({phOneOf(x1, "eiy") ? "s" : "k"}); break;
      case 'g': emit({phOneOf(x1, "ie") ? "Z" : "g"}); break;
      case 'h': emit({"_h"}); break;
      case 'j': emit({"d", "Z"}); break;
      case 'q': emit({"k"}); break;
      case 'r': emit({"R"}); break;
      case 'x': emit({"k", "s"}); break;
      case 'y': emit({i == 0 ? "j" : "i"}); break;
      default:
        if (phOneOf(ch, "bdfklmnpstvwz")) out.emplace_back(1, ch);
        break;
    }
    // Two equal vowels are both read unless the table took them, as with "ee" and "oo"; a doubled
    // consonant or y is read once.
    if (isV(ch) && ch != 'y')
      ++i;
    else
      i += x1 == ch ? 2 : 1;
  }
  return out;
}

namespace {

// Unicode letters: the cased ones (with a lower or upper form) and the
// scripts without case that texts for speech are likely to hold. Words of
// any other script only end a word, as signs do.
bool phIsLetter(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(static_cast<char>(cp));
  if (cp == 0xAA || cp == 0xB5 || cp == 0xBA || cp == 0xDF) return true;
  // The multiplication and division signs lie inside the Latin range accepted next, so they must
  // be refused first.
  if (cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0xC0 && cp <= 0x24F) return true;  // Latin-1 letters, Latin Extended-A and -B
  if (lowerOf(cp) != cp || upperOf(cp) != cp) return true;
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kUncased[] = {
      {0x0250, 0x02C1}, {0x05D0, 0x05EA}, {0x0620, 0x064A}, {0x0671, 0x06D3}, {0x0904, 0x0939},
      {0x0E01, 0x0E30}, {0x10D0, 0x10FA}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
  };
  for (const Range& r : kUncased)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

}  // namespace

// Numbers are spelled first, so their words pass through the same rules as the rest. French "le
// chat, 2!" gives l @ | S a | , d 2 | _ in that order.
PhonemeList textToPhonemes(std::string_view text, std::string_view code) {
  const std::string s = spellNumbers(text, code);
  const bool fr = code == "fr";
  PhonemeList out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    // "_h" is left out here, so it is seen only by direct callers of englishWord. The "|" is added
    // even when a word gives no sound, but not between two signs in a row, where `word` is empty.
    for (std::string& p : fr ? frenchWord(word) : englishWord(word))
      if (p != "_h") out.push_back(std::move(p));
    out.emplace_back("|");
    word.clear();
  };
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t start = pos;
    char32_t cp;
    if (!utf8Decode(s, pos, cp)) cp = 0xFFFD;
    if (phIsLetter(cp)) {
      // The bytes are kept as written; each word function does its own lowering.
      word.append(s, start, pos - start);
      continue;
    }
    flush();
    // Each sign adds its own pause, so "..." gives three. A space or an apostrophe ends the word
    // without one.
    switch (cp) {
      case U'.':
      case U'!':
      case U'?':
      case U';':
      case U':':
      case U'\n': out.emplace_back("_"); break;
      case U',':
      case U'(':
      case U')':
      case U'-': out.emplace_back(","); break;
      default: break;
    }
  }
  // A text that ends in a letter still has its last word pending here.
  flush();
  return out;
}

}  // namespace varno::audio
