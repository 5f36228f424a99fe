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
// path + " : écriture impossible" followed by the cause in brackets
// ("(plus de place sur le disque)") when the system gave one.
void writeText(const std::string& path, std::string_view data, bool append);

// " (" + the French words of err + ")", or nothing for 0: the cause that
// ends a file package's message.
std::string withCause(int err);

}  // namespace varno
