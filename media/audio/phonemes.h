// From text to phoneme symbols: numbers spelled out in French or English
// words, then hand-written letter-to-sound rules, one ordered set per
// language (at each position the first rule that applies wins and consumes
// its letters).
//
// The code "fr" (exactly) selects French; any other code selects English.
// Inside the French rules é, è and ç are coded as the bytes '1', '2', '3'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno::audio {

using PhonemeList = std::vector<std::string>;

std::string below100(int n);   // 0..99, French
std::string below1000(int n);  // 0..999, French
// Any int64, INT64_MIN included (the magnitude is taken unsigned). A count
// of millions of 1000 or more is itself spelled by numberToFrench
// ("mille millions").
std::string numberToFrench(int64_t n);
std::string numberToEnglish(int64_t n);
// Every run of ASCII digits replaced by words: 10 digits or more one word
// per digit, a shorter run as one number with a blank on each side.
std::string spellNumbers(std::string_view text, std::string_view code);
// One lower-case code point with the accents that do not change French
// pronunciation removed (é, è and ç kept); others as their UTF-8 text.
std::string stripAccentsKeep(char32_t cp);
bool isV(char c);
PhonemeList frenchWord(std::string_view word);
PhonemeList englishWord(std::string_view word);
// Phonemes with "|" after every word, "_" for . ! ? ; : and line feed, ","
// for , ( ) and -.
PhonemeList textToPhonemes(std::string_view text, std::string_view code);

}  // namespace varno::audio
