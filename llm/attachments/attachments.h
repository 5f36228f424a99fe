// Files attached to a prompt: bytes classified (picture, PDF, WAV sound,
// text, other data), what a text-only model can read drawn out of them,
// and the Markdown section that carries one into the user's message.
//
// Invariants:
// - Nothing here fails on a file's content: a picture that does not decode
//   keeps its header size, a PDF without text, a WAV file whose header does
//   not read and any other bytes each get a fallback text. `attach` fails
//   only on the path (missing, not a regular file, too large, unreadable).
// - Everything happens in memory: no temporary file is ever written, so
//   two threads classifying at once share nothing and nothing is left
//   behind.
// - Memory is bounded by the input: a file above picture::kMaxPictureFile
//   bytes is refused, a picture's pixel count is bounded before it is
//   allocated, and a PDF inflates at most kInflateMaxOut bytes in all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shared.h"
#include "media/image.h"

namespace varno::llm {

enum AttachmentKind : uint8_t { akTexte = 0, akImage = 1, akPdf = 2, akAudio = 3, akBinaire = 4 };

// "texte", "image", "pdf", "audio", "binaire": the names scripts see.
std::string attachmentKindName(AttachmentKind kind);

// A plain value: copies share the decoded picture, never the strings.
struct Attachment {
  std::string name;  // as given; `attach` keeps the path's last component
  AttachmentKind kind = akTexte;
  std::string mime;
  std::string text;  // what the model is shown
  std::string data;  // the raw bytes
  int64_t width = 0;
  int64_t height = 0;
  Ref<media::RasterImage> image;  // PNG, BMP and PPM pictures that decode; else null
};

// What a picture's first bytes say: format "png", "gif", "bmp", "jpeg",
// "webp", "ppm", or "" when none is recognised; sizes 0 when the header
// gives none. Never fails.
struct ImageDims {
  std::string format;
  int64_t width = 0;
  int64_t height = 0;
};
ImageDims imageDims(std::string_view data);

// Reads a regular file of at most picture::kMaxPictureFile bytes and
// classifies it. IOError "pièce jointe introuvable : " + path when nothing
// is there; IOError "impossible de lire " + path + " : " + reason for
// anything else that is not such a file (a folder, a FIFO, a device, a
// file too large) or cannot be read.
Attachment attach(const std::string& path);
// Classifies bytes already in memory; never fails on their account.
// maxPixels lowers the one picture bound (the fuzz harness keeps its memory
// small with it).
Attachment attachData(const std::string& name, std::string data, int64_t maxPixels = media::kMaxPicturePixels);
// Text as it is, whatever its bytes: kind akTexte, mime "text/plain".
Attachment attachText(const std::string& name, const std::string& text);

// The prompt section of an attachment, its text cut to maxChars code
// points (a note after the section says how long it was).
std::string toPrompt(const Attachment& att, int64_t maxChars);

// Whether bytes read as UTF-8 text: looks at the first 4096 bytes only.
bool looksLikeText(std::string_view data);

}  // namespace varno::llm
