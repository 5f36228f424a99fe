/*
 * Reads a picture file whole through readFileWithin and turns a reported fault into an IOError in
 * the wording the caller chose.
 */
#include "pictures/picturefile.h"

#include <utility>

#include "base/errno_text.h"
#include "base/errors.h"
#include "base/file_read.h"

namespace varno::picture {

namespace {

[[noreturn]] void fail(const std::string& path, ReadWording wording, const FileRead& r) {
  // This wording drops the fault and the system error, so nothing below runs for it.
  if (wording == ReadWording::rwCannotOpen) throw IOError("cannot open: " + path);
  std::string reason;
  switch (r.fault) {
    case FileReadFault::frMissing: reason = "fichier introuvable"; break;
    case FileReadFault::frNotRegular: reason = "ce n'est pas un fichier ordinaire"; break;
    case FileReadFault::frTooLarge:
      // The shift turns bytes into units of 2^20, so 268435456 is shown as 256.
      reason = "fichier trop volumineux (plus de " + std::to_string(kMaxPictureFile >> 20) + " Mo)";
      break;
    case FileReadFault::frNone:
    case FileReadFault::frSystem: reason = errnoText(r.err); break;
  }
  throw IOError("impossible de lire " + path + " : " + reason);
}

}  // namespace

std::string readPictureFile(const std::string& path, ReadWording wording) {
  FileRead r = readFileWithin(path, kMaxPictureFile);
  if (r.fault != FileReadFault::frNone) fail(path, wording, r);
  return std::move(r.bytes);
}

}  // namespace varno::picture
