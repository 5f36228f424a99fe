/*
 * Puts the reply of a finished turn on disk in the form its format calls for. saveAnswerFiles
 * settles the path first, the caller's or a time-stamped default, then appends each path to
 * result.files only once its writer has returned, so after an error the list holds just what was
 * written. Formats without a file of their own write nothing and leave the result as it was.
 */
#include "llm/script/answer_files.h"

#include <ctime>

#include "base/errors.h"
#include "base/file_replace.h"
#include "media/audio/buffer.h"
#include "media/audio/speech.h"
#include "media/image.h"
#include "media/svg_render.h"

namespace varno {

namespace {

void answerFileWrite(const std::string& path, std::string_view bytes) {
  if (!replaceFile(path, bytes)) throw IOError("impossible d'écrire " + path);
}

// The path without the extension of its last component (a name whose only
// dot is its first byte has none).
std::string answerFileStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // The dot must lie beyond the first byte of the last component: "a.b/c" has its dot at 1 and
  // base at 4, so it stays whole, as does "d/.svg" with both at 2. In ".." the last dot is past
  // base, hence the separate test.
  if (dot == std::string::npos || dot <= base || path.compare(base, std::string::npos, "..") == 0) return path;
  return path.substr(0, dot);
}

// What is read aloud: no Markdown marks, underscores as blanks.
std::string answerFileSpokenText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '*' || c == '#' || c == '`') continue;
    out += c == '_' ? ' ' : c;
  }
  return out;
}

}  // namespace

std::string defaultAnswerPath(llm::OutputFormat format) {
  const char* prefix;
  const char* ext;
  switch (format) {
    case llm::OutputFormat::image: prefix = "image_", ext = ".svg"; break;
    case llm::OutputFormat::audio: prefix = "reponse_", ext = ".wav"; break;
    case llm::OutputFormat::fichier: prefix = "fichier_", ext = ".txt"; break;
    default: return std::string();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "00000000_000000";
  // The zeros set above remain as the stamp when the local time cannot be had, so the name keeps
  // its shape.
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string(prefix) + stamp + ext;
}

void saveAnswerFiles(const llm::Chat& chat, llm::OutputFormat format, const std::string& outPath,
                     llm::GenerationResult& result) {
  const std::string path = outPath.empty() ? defaultAnswerPath(format) : outPath;
  switch (format) {
    case llm::OutputFormat::image: {
      // Both names are built on the stem, so the caller's extension is dropped: "plan.png" yields
      // plan.svg and plan.bmp.
      const std::string stem = answerFileStem(path);
      answerFileWrite(stem + ".svg", result.text);
      result.files.push_back(stem + ".svg");
      Ref<media::RasterImage> img = media::renderSvg(result.text, chat.imageSize, 0, media::rgb(255, 255, 255, 1.0));
      media::writeBmp(*img, stem + ".bmp");
      result.files.push_back(stem + ".bmp");
      break;
    }
    case llm::OutputFormat::audio: {
      const audio::AudioBuffer buf =
          audio::speak(answerFileSpokenText(result.text), chat.language, 16000, chat.voicePitch, 1.0);
      audio::writeWav(path, buf);
      result.files.push_back(path);
      break;
    }
    case llm::OutputFormat::fichier:
      answerFileWrite(path, result.text + "\n");
      result.files.push_back(path);
      break;
    default: break;
  }
}

}  // namespace varno
