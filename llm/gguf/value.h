// Metadata values of GGUF files, shared between open files, writers and
// arrays (never copied), and the ordered maps that hold them.
//
// Invariants: a value's kind says which field holds it (`i` for the eight
// integer kinds, `f` for the two float kinds, `b`, `s`, or `elemKind` and
// `arr`); every element of an array made by the reader or by the
// constructors has the array's `elemKind`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varno::llm {

enum class GgufValueKind : uint8_t {
  gvU8 = 0,
  gvI8 = 1,
  gvU16 = 2,
  gvI16 = 3,
  gvU32 = 4,
  gvI32 = 5,
  gvF32 = 6,
  gvBool = 7,
  gvString = 8,
  gvArray = 9,
  gvU64 = 10,
  gvI64 = 11,
  gvF64 = 12,
};

constexpr int kGgufMaxKind = 12;

struct GgufValue;
using GgufValueRef = std::shared_ptr<const GgufValue>;

struct GgufValue {
  GgufValueKind kind = GgufValueKind::gvU8;
  GgufValueKind elemKind = GgufValueKind::gvU8;
  bool b = false;
  int64_t i = 0;
  double f = 0.0;
  std::string s;
  std::vector<GgufValueRef> arr;
};

// "gvU8" .. "gvF64".
std::string_view ggufKindName(GgufValueKind k);
bool isIntegerKind(GgufValueKind k);
bool isFloatKind(GgufValueKind k);
// Bytes of a payload of that kind in a file, at least: the fixed size of a
// number, the length field of a string, kind and count of an array.
int ggufMinPayload(GgufValueKind k);

// Entries in the order their keys were first set; setting an existing key
// replaces its value in place.
template <class V>
class OrderedMap {
 public:
  void set(const std::string& key, V value) {
    auto [it, added] = index_.try_emplace(key, entries_.size());
    if (added) {
      entries_.emplace_back(key, std::move(value));
    } else {
      entries_[it->second].second = std::move(value);
    }
  }
  const V* find(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(std::string_view key) {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const { return entries_.size(); }
  void reserve(size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, V>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace varno::llm
