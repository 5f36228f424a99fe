/*
 * Turns a file or a block of bytes into an attachment with a kind, a MIME type and a text
 * describing or holding its content, then renders that text for a prompt. Content decides first
 * (image headers, PDF, WAV), then the extension or a sample of the bytes, and a hex excerpt is the
 * last resort. attach reads the file and passes it to attachData, which stores the bytes before
 * choosing a branch, because the classifiers read them from the attachment. A picture or sound
 * that cannot be decoded still gives an attachment with a fallback text, whereas a file that
 * cannot be read raises IOError.
 */
#include "llm/attachments/attachments.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

#include "base/errno_text.h"
#include "base/errors.h"
#include "base/file_read.h"
#include "base/text.h"
#include "llm/attachments/pdftext.h"
#include "media/image_png.h"
#include "llm/conversation/generation.h"
#include "media/audio/buffer.h"
#include "pictures/picturefile.h"

namespace varno::llm {

namespace {

constexpr size_t kAttSample = 4096;  // bytes looksLikeText looks at

// The extensions that make a file text whatever its bytes. Nim stands in
// the three places of the further language: its modules, scripts and
// package descriptions.
constexpr const char* kTextExtensions[] = {
    ".txt", ".md",  ".markdown", ".csv", ".tsv",  ".json", ".jsonl",  ".xml", ".html", ".htm", ".yaml", ".yml", ".toml",
    ".ini", ".cfg", ".conf",     ".log", ".nim",  ".nims", ".nimble", ".py",  ".c",    ".h",   ".cpp",  ".hpp", ".cc",
    ".js",  ".ts",  ".rs",       ".go",  ".java", ".kt",   ".swift",  ".rb",  ".php",  ".sh",  ".bash", ".sql", ".css",
    ".tex", ".rst", ".srt",      ".vtt", ".svg",  ".lua",  ".r",      ".m",   ".pl",   ".bat", ".ps1"};
// Pins the size of the table: adding or removing an extension means changing this number too.
// Entries must be lower case with their dot, the form attExtension returns.
static_assert(sizeof(kTextExtensions) / sizeof(kTextExtensions[0]) == 50);

// These readers check no bounds, so callers test the size first. The uint8_t cast matters where
// char is signed: without it a byte such as 0xFF would widen to a negative number. Bytes 34 12
// give 0x1234.
uint64_t attLe16(std::string_view d, size_t at) { return uint64_t(uint8_t(d[at])) | uint64_t(uint8_t(d[at + 1])) << 8; }
uint64_t attLe24(std::string_view d, size_t at) { return attLe16(d, at) | uint64_t(uint8_t(d[at + 2])) << 16; }
uint64_t attLe32(std::string_view d, size_t at) { return attLe24(d, at) | uint64_t(uint8_t(d[at + 3])) << 24; }
uint64_t attBe16(std::string_view d, size_t at) { return uint64_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]); }

// The extension of the name's last component, dot included and lower-cased;
// "" when the only dot is the component's first byte or there is none.
std::string attExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // ".." needs its own test because its last dot is at index 1, not 0. "Photo.PNG" gives ".png",
  // "a.tar.gz" gives ".gz" and ".bashrc" gives "".
  if (dot == std::string_view::npos || dot == 0 || base == "..") return std::string();
  return asciiLower(base.substr(dot));
}

bool attIsTextExtension(const std::string& ext) {
  return std::any_of(std::begin(kTextExtensions), std::end(kTextExtensions), [&](const char* e) { return ext == e; });
}

// Index of the first byte that starts an invalid UTF-8 sequence (overlong
// forms, surrogates, code points past U+10FFFF and cut sequences are
// invalid), or npos.
size_t attFirstInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    // Lead bytes start at C2 because C0 and C1 could only begin overlong forms. Those two, stray
    // continuation bytes and F5 upwards all reach the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
      // last before the surrogates.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      // F0 90 80 80 is U+10000, the first code point that needs four bytes; F4 8F BF BF is
      // U+10FFFF, the last one allowed.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    // The length is tested first so that the second byte is not read past the end. The index
    // returned is that of the lead byte, which looksLikeText relies on to recognise a cut
    // character.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The first `count` characters, counted as base/text.h's utf8Length does
// (by lead bytes), so that cutting never splits what it counts as one.
size_t attPrefixBytes(std::string_view s, uint64_t count) {
  // For "aéb" and a count of 2, i goes from 0 to 1 and then to 3, since é takes two bytes. A stray
  // continuation byte counts as one character.
  size_t i = 0;
  for (uint64_t k = 0; k < count && i < s.size(); ++k) {
    const unsigned c = uint8_t(s[i]);
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0)
      len = 2;
    else if (c >= 0xE0 && c < 0xF0)
      len = 3;
    else if (c >= 0xF0 && c < 0xF8)
      len = 4;
    else if (c >= 0xF8 && c < 0xFC)
      len = 5;
    else if (c >= 0xFC && c < 0xFE)
      len = 6;
    // Keeps i within the string when the last character is cut short.
    i += std::min(len, s.size() - i);
  }
  return i;
}

// A regular file read whole, within the picture files' bound.
std::string attReadFile(const std::string& path) {
  FileRead r = readFileWithin(path, picture::kMaxPictureFile);
  switch (r.fault) {
    case FileReadFault::frNone: return std::move(r.bytes);
    case FileReadFault::frMissing: throw IOError("pièce jointe introuvable : " + path);
    case FileReadFault::frNotRegular:
      throw IOError("impossible de lire " + path + " : ce n'est pas un fichier ordinaire");
    case FileReadFault::frTooLarge:
      throw IOError("impossible de lire " + path + " : fichier trop volumineux (plus de " +
                    std::to_string(picture::kMaxPictureFile >> 20) + " Mo)");
    // Leaves the switch for the throw below, the one message that carries the system's error text.
    case FileReadFault::frSystem: break;
  }
  throw IOError("impossible de lire " + path + " : " + errnoText(r.err));
}

void attClassifyImage(Attachment& att, const ImageDims& dims, int64_t maxPixels) {
  att.kind = akImage;
  att.mime = "image/" + dims.format;
  att.width = dims.width;
  att.height = dims.height;
  // Stays null for formats with no decoder here (gif, jpeg, webp) as well as after a failed
  // decode; the text then gives the header's dimensions alone.
  Ref<media::RasterImage> img;
  try {
    if (dims.format == "png")
      img = media::decodePng(att.data, maxPixels);
    else if (dims.format == "bmp")
      img = media::parseBmp(att.data, maxPixels);
    else if (dims.format == "ppm")
      img = media::parsePpm(att.data, maxPixels);
  } catch (const std::exception&) {
    img = Ref<media::RasterImage>();  // not decoded: the header's size stays
  }
  // A picture without a pixel has nothing to describe: taken as not decoded.
  if (img && (img->width < 1 || img->height < 1)) img = Ref<media::RasterImage>();
  if (img) {
    // The decoded size replaces the header's. This matters for ppm, which imageDims reports as 0
    // by 0.
    att.width = img->width;
    att.height = img->height;
  }
  att.text = "Image " + asciiUpper(dims.format) + " de " + std::to_string(att.width) + "×" +
             std::to_string(att.height) + " pixels.\n";
  att.text +=
      img ? media::describeImage(*img, 48) : "(contenu visuel non décodé : seules les dimensions sont connues)\n";
  att.image = img;
}

void attClassifyWav(Attachment& att) {
  // Set before parsing, so an unreadable WAV is still classed as audio.
  att.kind = akAudio;
  att.mime = "audio/wav";
  try {
    const audio::WavInfo info = audio::parseWavInfo(att.data, att.name);
    char dur[64];
    // to_chars ignores the locale, so 3.14159 always reads "3.14" with a point. A duration too
    // long for the buffer gives an error code, and the text then says "0.00".
    const auto r = std::to_chars(dur, dur + sizeof dur, info.duration, std::chars_format::fixed, 2);
    const std::string duration = r.ec == std::errc() ? std::string(dur, r.ptr) : "0.00";
    att.text = "Fichier audio WAV : " + std::to_string(info.sampleRate) + " Hz, " + std::to_string(info.channels) +
               " canal(aux), " + std::to_string(info.bitsPerSample) + " bits, durée " + duration +
               " s. (Le contenu sonore n'est pas transcrit.)";
  } catch (const std::exception&) {
    att.text = "Fichier audio WAV illisible.";
  }
}

void attClassifyBinary(Attachment& att) {
  static const char kHex[] = "0123456789ABCDEF";
  att.kind = akBinaire;
  att.mime = "application/octet-stream";
  att.text = "Fichier binaire de " + std::to_string(att.data.size()) + " octets. Premiers octets : ";
  // At most 64 bytes are shown, three characters each. Byte 0x4F gives "4F ": the high four bits
  // index '4' and the low four 'F'.
  for (size_t i = 0; i < std::min<size_t>(att.data.size(), 64); ++i) {
    const unsigned b = uint8_t(att.data[i]);
    att.text += kHex[b >> 4];
    att.text += kHex[b & 15];
    att.text += ' ';
  }
}

// An empty result leaves the opening fence without a language tag.
std::string attFenceTag(const std::string& name) {
  const std::string ext = attExtension(name);
  if (ext == ".py") return "python";
  if (ext == ".json") return "json";
  if (ext == ".csv") return "csv";
  if (ext == ".md") return "markdown";
  if (ext == ".js") return "javascript";
  if (ext == ".c" || ext == ".h") return "c";
  if (ext == ".nim") return "nim";
  return std::string();
}

}  // namespace

std::string attachmentKindName(AttachmentKind kind) {
  switch (kind) {
    case akTexte: return "texte";
    case akImage: return "image";
    case akPdf: return "pdf";
    case akAudio: return "audio";
    case akBinaire: return "binaire";
  }
  return "binaire";
}

// An empty format means the bytes are not a known image, and attachData goes on to its other
// tests. A format with 0 by 0 means the type was recognised but its size was not found. Each
// branch checks the length before reading at fixed offsets; for PNG, n > 23 covers the height in
// bytes 20 to 23.
ImageDims imageDims(std::string_view d) {
  const size_t n = d.size();
  auto starts = [&](std::string_view p) { return d.substr(0, p.size()) == p; };
  if (n > 23 && starts("\x89PNG")) return {"png", int64_t(media::be32(d, 16)), int64_t(media::be32(d, 20))};
  if (n >= 10 && (starts("GIF87a") || starts("GIF89a"))) return {"gif", int64_t(attLe16(d, 6)), int64_t(attLe16(d, 8))};
  if (n >= 26 && starts("BM")) {
    // 64-bit: the magnitude of -2^31 does not fit 32 bits.
    const int64_t w = int32_t(uint32_t(attLe32(d, 18)));
    const int64_t h = int32_t(uint32_t(attLe32(d, 22)));
    // A BMP stores a negative height when its rows run from top to bottom, so -480 is reported as
    // 480.
    return {"bmp", w, h < 0 ? -h : h};
  }
  if (n >= 4 && starts("\xFF\xD8")) {
    // Every marker is taken to carry a length, so a skip always moves on.
    for (size_t i = 2; i + 9 < n;) {
      // Not on a marker: moves one byte at a time until the next 0xFF.
      if (uint8_t(d[i]) != 0xFF) {
        ++i;
        continue;
      }
      const unsigned m = uint8_t(d[i + 1]);
      // C0 to CF are the frame headers, except C4 (Huffman tables), C8 (reserved) and CC
      // (arithmetic coding conditions). After the marker come two length bytes and one precision
      // byte, which puts the height at i + 5 and the width at i + 7.
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
        return {"jpeg", int64_t(attBe16(d, i + 7)), int64_t(attBe16(d, i + 5))};
      // The stored length counts its own two bytes but not the marker's two. A segment at 2 with
      // length 16 therefore ends where the next begins, at 20.
      i += 2 + attBe16(d, i + 2);
    }
    return {"jpeg", 0, 0};
  }
  if (n >= 30 && starts("RIFF") && d.substr(8, 4) == "WEBP") {
    const std::string_view chunk = d.substr(12, 4);
    // VP8X stores each dimension minus one in 24 bits, so a stored 799 means 800.
    if (chunk == "VP8X") return {"webp", int64_t(1 + attLe24(d, 24)), int64_t(1 + attLe24(d, 27))};
    // The low 14 bits hold the size; the top two are a scaling hint and are masked off.
    if (chunk == "VP8 ") return {"webp", int64_t(attLe16(d, 26) & 0x3FFF), int64_t(attLe16(d, 28) & 0x3FFF)};
    return {"webp", 0, 0};
  }
  if (n >= 2 && starts("P6")) return {"ppm", 0, 0};
  return {};
}

bool looksLikeText(std::string_view data) {
  if (data.empty()) return true;
  const std::string_view sample = data.substr(0, kAttSample);
  const size_t n = sample.size();
  size_t controls = 0;
  for (const char ch : sample) {
    const unsigned c = uint8_t(ch);
    if (c == 0) return false;
    // Tab, line feed, vertical tab, form feed and carriage return (9 to 13) are ordinary in text
    // and are not counted.
    if ((c >= 1 && c <= 8) || (c >= 14 && c <= 31)) ++controls;
  }
  // Control characters must stay under 2% of the sample: in a full 4096 bytes, 81 pass (8100
  // against 8192) and 82 do not.
  if (controls * 100 >= 2 * n) return false;
  // The longest sequence has four bytes, so one cut by the sample's end starts at n - 3 at the
  // earliest: 4093 for a sample of 4096. An invalid byte before that means binary.
  const size_t bad = attFirstInvalidUtf8(sample);
  if (bad == std::string_view::npos) return true;
  // A character cut by the end of the sample is no sign of binary data.
  return data.size() > kAttSample && bad + 3 >= n;
}

Attachment attach(const std::string& path) {
  std::string bytes = attReadFile(path);
  const size_t slash = path.rfind('/');
  // Only the last component of the path becomes the name, so the prompt does not show the folders.
  return attachData(slash == std::string::npos ? path : path.substr(slash + 1), std::move(bytes));
}

Attachment attachData(const std::string& name, std::string data, int64_t maxPixels) {
  Attachment att;
  att.name = name;
  att.data = std::move(data);
  // A view into att.data, taken after the move; the data must not change while the branches below
  // use it.
  const std::string_view d = att.data;
  const ImageDims dims = imageDims(d);
  // WebP and WAV both start with RIFF and are told apart by bytes 8 to 11, so a WAV gets an empty
  // format here and reaches its own branch.
  if (!dims.format.empty()) {
    attClassifyImage(att, dims, maxPixels);
  } else if (d.substr(0, 4) == "%PDF") {
    att.kind = akPdf;
    att.mime = "application/pdf";
    std::string t = pdfText(d);
    // Trimming serves only the emptiness test; text that was found is kept with its spacing.
    att.text = trimWhiteSpace(t).empty() ? std::string("(PDF sans texte extractible)") : std::move(t);
  } else if (d.size() >= 13 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WAVE") {
    attClassifyWav(att);
  } else if (attIsTextExtension(attExtension(name)) || looksLikeText(d)) {
    // A listed extension is enough whatever the bytes are; a name without one, such as README,
    // depends on the sample.
    att.kind = akTexte;
    att.mime = "text/plain";
    att.text = att.data;
  } else {
    attClassifyBinary(att);
  }
  return att;
}

// Skips classification, so text that happens to begin like a PDF or an image remains text.
Attachment attachText(const std::string& name, const std::string& text) {
  Attachment att;
  att.name = name;
  att.kind = akTexte;
  att.mime = "text/plain";
  att.text = text;
  att.data = text;
  return att;
}

std::string toPrompt(const Attachment& att, int64_t maxChars) {
  // A negative limit counts as 0: the body is then empty and, if there was text, the note still
  // gives its length.
  const uint64_t limit = maxChars < 0 ? 0 : uint64_t(maxChars);
  const size_t total = utf8Length(att.text);
  std::string_view body = att.text;
  std::string note;
  // With a limit of 12000, a text of 15000 characters keeps its first 12000 and the note reports
  // 15000. The limit covers the body alone, not the heading, fences or note.
  if (total > limit) {
    body = body.substr(0, attPrefixBytes(body, limit));
    note = "\n[... contenu tronqué : " + std::to_string(total) + " caractères au total]";
  }
  std::string out;
  switch (att.kind) {
    case akTexte:
      out = "### Pièce jointe : " + att.name + "\n```" + attFenceTag(att.name) + "\n";
      out.append(body);
      out += "\n```";
      break;
    case akPdf:
      out = "### Pièce jointe (PDF, texte extrait) : " + att.name + "\n";
      out.append(body);
      break;
    default:
      out = "### Pièce jointe : " + att.name + " (" + att.mime + ")\n";
      out.append(body);
      break;
  }
  // The note comes after the closing fence, so it does not read as part of the attached text.
  return out + note;
}

}  // namespace varno::llm
