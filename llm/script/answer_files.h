// The files a conversation's answer leaves behind, written by the package
// once the engine has given the reply: an SVG drawing beside its bitmap
// rendering, speech as WAV, or the raw file.
//
// Invariant: every file is written whole or not at all
// (base/file_replace): a failed write leaves the old file as it was.
#pragma once

#include <string>

#include "llm/conversation/generation.h"

namespace varno {

// Writes the answer's files for `format` and lists them in result.files;
// outPath "" gives defaultAnswerPath(format). The drawing's text is the
// SVG document the engine extracted, the file's its stripped block; the
// speech reads the reply without Markdown marks. IOError "impossible
// d'écrire " + path; the renderer's and the writers' errors pass through.
void saveAnswerFiles(const llm::Chat& chat, llm::OutputFormat format, const std::string& outPath,
                     llm::GenerationResult& result);

// "image_", "reponse_" or "fichier_" + local time as 20260115_093007 +
// ".svg", ".wav" or ".txt"; "" for the other formats.
std::string defaultAnswerPath(llm::OutputFormat format);

}  // namespace varno
