// Numbers in words and the letter-to-sound rules, as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "media/audio/phonemes.h"

namespace varno::audio {
namespace {

// Checks how text becomes speech sounds, one layer at a time. Tables of cases cover the spelling
// of integers as French and English words, then the sounds of single words, then whole texts,
// where numbers are spelled out first and punctuation becomes pause marks. Phoneme lists are
// joined with single spaces so that a failure prints as one readable line.
std::string phJoined(const PhonemeList& ps) {
  std::string s;
  for (const std::string& p : ps) s += (s.empty() ? "" : " ") + p;
  return s;
}

TEST(NumberWords, French) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "zéro"},
      {16, "seize"},
      {17, "dix-sept"},
      {21, "vingt et un"},
      {70, "soixante-dix"},
      {71, "soixante et onze"},
      {77, "soixante-dix-sept"},
      {80, "quatre-vingts"},
      {81, "quatre-vingt-un"},
      {91, "quatre-vingt-onze"},
      {100, "cent"},
      {180, "cent quatre-vingts"},
      {200, "deux cents"},
      {201, "deux cent un"},
      {1000, "mille"},
      {1001, "mille un"},
      {2000, "deux mille"},
      {80000, "quatre-vingts mille"},
      {200000, "deux cents mille"},
      {1000000, "un million"},
      {2000021, "deux millions vingt et un"},
      {2500000, "deux millions cinq cents mille"},
      {-5, "moins cinq"},
      // From 10^9 the count of millions is spelled whole.
      {1000000000, "mille millions"},
      {1000000000000, "un million millions"},
      {INT64_MIN,
       "moins neuf millions deux cent vingt-trois mille trois cent soixante-douze millions trente-six mille "
       "huit cent cinquante-quatre millions sept cent soixante-quinze mille huit cent huit"},
  };
  // The number is streamed on failure, and EXPECT lets the remaining rows run. The INT64_MIN row
  // shows the grouping by millions: 9 223372 036854 775808 is read as ((9 millions 223372)
  // millions 36854) millions 775808.
  for (const auto& [n, words] : cases) EXPECT_EQ(numberToFrench(n), words) << n;
}

// INT64_MIN has no positive counterpart in int64_t, so its row catches a sign handled by plain
// negation. 5000000000 has no word of its own for 10^9: it is 5000 millions, hence "five thousand
// million".
TEST(NumberWords, English) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "zero"},
      {21, "twenty one"},
      {100, "one hundred"},
      {105, "one hundred five"},
      {115, "one hundred fifteen"},
      {1000, "one thousand"},
      {1234, "one thousand two hundred thirty four"},
      {-3, "minus three"},
      {5000000000, "five thousand million"},
      {INT64_MIN,
       "minus nine million two hundred twenty three thousand three hundred seventy two million thirty six "
       "thousand eight hundred fifty four million seven hundred seventy five thousand eight hundred eight"},
  };
  for (const auto& [n, words] : cases) EXPECT_EQ(numberToEnglish(n), words) << n;
}

TEST(NumberWords, SpellNumbersInText) {
  // The spelled number brings a space on each side, so it cannot stick to neighbouring letters.
  // With the spaces already in the text, that makes two.
  EXPECT_EQ(spellNumbers("J'ai 21 ans", "fr"), "J'ai  vingt et un  ans");
  // This run of ten digits is read digit by digit, like a phone number. The shorter runs below are
  // read as values, even with leading zeros: "007" is seven.
  EXPECT_EQ(spellNumbers("0612345678", "fr"), " zéro six un deux trois quatre cinq six sept huit");
  EXPECT_EQ(spellNumbers("42", "en"), " forty two ");
  // The sign stays in the text as a hyphen, and the point in the next case splits the digits into
  // two separate numbers.
  EXPECT_EQ(spellNumbers("-5", "fr"), "- cinq ");
  EXPECT_EQ(spellNumbers("3.5", "fr"), " trois . cinq ");
  EXPECT_EQ(spellNumbers("007", "fr"), " sept ");
  // Nine digits are still one value. The 19 characters stop inside "ninety", enough to rule out
  // "nine nine nine".
  EXPECT_EQ(spellNumbers("999999999", "en").substr(0, 19), " nine hundred ninet");
  // Only "fr" itself is French.
  EXPECT_EQ(spellNumbers("2", "FR"), " two ");
}

TEST(LetterToSound, FrenchWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bonjour", "b O~ Z u R"},
      {"monde", "m O~ d"},
      {"bonne", "b O n"},
      {"chat", "S a"},
      {"eau", "o"},
      {"parlent", "p a R l"},
      {"les", "l @"},
      {"fille", "f i j"},
      {"ville", "v i j"},
      {"été", "e t e"},
      {"garçon", "g a R s O~"},
      {"nez", "n e"},
      {"aller", "a l e"},
      {"rose", "R O z"},
      {"mot", "m o"},
      {"maison", "m E z O~"},
      {"coin", "k w E~"},
      {"moine", "m w a n"},
      {"secret", "s @ k R e"},
      {"cœur", "k 2 R"},
      {"pomme", "p O m"},
      // Capitals and accents that do not change the sound.
      {"ÉTÉ", "e t e"},
      {"et", "e"},
  };
  for (const auto& [w, ps] : cases) EXPECT_EQ(phJoined(frenchWord(w)), ps) << w;
}

TEST(LetterToSound, EnglishWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"the", "z"},     {"ship", "S i p"}, {"light", "l a i t"}, {"make", "m e k"}, {"home", "_h o m"},
      {"yes", "j E s"}, {"cat", "k a t"},  {"city", "s i t i"},  {"give", "Z a v"}, {"hello", "_h E l O"},
  };
  for (const auto& [w, ps] : cases) EXPECT_EQ(phJoined(englishWord(w)), ps) << w;
}

TEST(LetterToSound, TextWithMarkers) {
  // "|" closes a word, "," is a short pause and "_" a long one.
  EXPECT_EQ(phJoined(textToPhonemes("Bonjour, monde.", "fr")), "b O~ Z u R | , m O~ d | _");
  EXPECT_EQ(phJoined(textToPhonemes("l'eau", "fr")), "l | o |");
  // "FR" is not "fr": English rules, and the h is dropped.
  EXPECT_EQ(phJoined(textToPhonemes("home", "FR")), "o m |");
  // The parenthesis and the hyphen give ",", the newline and "!" give "_", and ") ;" gives ", _".
  // Signs without a word before them add no "|".
  EXPECT_EQ(phJoined(textToPhonemes("(a-b) ; c\nd!", "en")), ", a | , b | , _ k | _ d | _");
  // The digits become "vingt et un" before the letter rules run, so one number yields three words,
  // each with its own "|".
  EXPECT_EQ(phJoined(textToPhonemes("21", "fr")), "v E~ | e | E~ |");
  EXPECT_TRUE(textToPhonemes("  ' \" ", "fr").empty());
  // Invalid UTF-8 ends a word like any sign; it never crashes.
  EXPECT_EQ(phJoined(textToPhonemes("a\xff"
                                    "a",
                                    "fr")),
            "a | a |");
}

}  // namespace
}  // namespace varno::audio
