// Whole files read and written for the file packages (fichier, and the file
// forms of json and csv), with the script errors they raise: file_ops.h's
// operations, which raise nothing, worded once for all of them.
#pragma once

#include <string>
#include <string_view>

namespace varno {

// The file's whole content, or raises path + " : lecture impossible".
std::string readText(const std::string& path);

// Replaces (or, with `append`, extends) the file's content, or raises
// path + " : écriture impossible".
void writeText(const std::string& path, std::string_view data, bool append);

}  // namespace varno
