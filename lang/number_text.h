// Number reading and text forms: a text read as a number (the language's
// literal syntax), values converted to integers and floats, type names, and
// the text of a value (numbers in their shortest form that reads back the
// same, tables and functions by address).
//
// Invariants: str2number and fmtNumber agree (a number's text reads back
// as the same number); display differs from rawToString only for nil.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace varno {

struct Value;

std::pair<bool, Value> str2number(std::string_view s);
int64_t toInteger(const Value& v, bool& ok);
double toFloat(const Value& v, bool& ok);
const char* typeName(const Value& v);
std::string rawToString(const Value& v);
std::string display(const Value& v);
std::string fmtNumber(double x);
const char* opText(int op);

}  // namespace varno
