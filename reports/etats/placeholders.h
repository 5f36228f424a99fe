// Placeholders of report texts ("{libelle}", "{total:2}", "{page}") and the
// French number text they write.
//
// Invariants:
// - ReportVars keys are stored and looked up through one mapping, varKey
//   (Unicode simple upper-casing), so a name matches whatever its case.
// - substitute never fails: a placeholder naming nothing gives nothing (or
//   its own text in a preview), a value that is no number is written as it
//   is, a "{" without a "}" is plain text.
// - Pure functions but for the clock read by {date} and {heure}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varno {

// The key under which a variable name is stored and looked up.
std::string varKey(std::string_view name);

// The variables of one row, header or footer: display texts by name.
// A report keeps one per row it places, mostly of a few variables: they
// are kept side by side and searched in order, and only a set of more
// than kIndexedVars gets a hash index (built when first searched).
class ReportVars {
 public:
  // Stores under varKey(name); a name that maps to a stored key replaces it.
  void set(std::string_view name, std::string value);
  // The value stored under varKey(name), or null.
  const std::string* find(std::string_view name) const;
  // The value stored under a key already mapped by varKey, or null.
  const std::string* findKey(std::string_view key) const;
  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }

  ReportVars() = default;
  ReportVars(const ReportVars& o) : values_(o.values_) {}
  ReportVars(ReportVars&& o) noexcept : values_(std::move(o.values_)) {}
  ReportVars& operator=(const ReportVars& o) {
    values_ = o.values_;
    index_.reset();
    return *this;
  }
  ReportVars& operator=(ReportVars&& o) noexcept {
    values_ = std::move(o.values_);
    index_.reset();
    return *this;
  }

 private:
  static constexpr size_t kIndexedVars = 16;
  size_t positionOf(std::string_view key) const;  // values_.size() when absent

  std::vector<std::pair<std::string, std::string>> values_;
  // Positions in values_ by key, for sets past kIndexedVars; made on the
  // first search and dropped by every change.
  mutable std::unique_ptr<std::unordered_map<std::string_view, size_t>> index_;
};

// The text with each placeholder replaced. keepUnknown (previews) keeps a
// placeholder that names nothing as "{" + name + "}".
std::string substitute(std::string_view text, int64_t page, int64_t pages, bool keepUnknown, const ReportVars& vars);

// x with `decimals` digits after a decimal comma (0 .. 32; 0 writes no
// comma), rounded on the exact binary value, thousands grouped by U+202F,
// "-" only when x < 0.
std::string frenchNumber(int decimals, double x);

}  // namespace varno
