/*
 * Lays out a document as numbered objects and saves the result. toBytes first collects the object
 * bodies in a vector, where position plus one is the object number, and references between objects
 * are written from those numbers. It then joins the bodies in order, noting the offset where each
 * starts, and ends with the cross-reference table and trailer built from these offsets. save makes
 * the folder, has the bytes built in memory, and hands them to replaceFile, looking at the path
 * again after a failure to choose the error text.
 */
#include "reports/pdfserial.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/errno_text.h"
#include "base/errors.h"
#include "base/file_replace.h"
#include "base/paths.h"
#include "pictures/zflate.h"

namespace varno::pdf {

namespace {

std::string ref(int64_t n) { return std::to_string(n) + " 0 R"; }

// The caller passes the dictionary still open, with its /Length already in it, because the closing
// ">>" is added here. /Length counts the data alone, not the line feed put before "endstream".
std::string stream(const std::string& dict, const std::string& data) {
  std::string out;
  out.reserve(dict.size() + data.size() + 32);
  out += dict;
  out += " >>\nstream\n";
  out += data;
  out += "\nendstream";
  return out;
}

// The local date and time as "yyyyMMddHHmmss".
std::string creationDate() {
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as 2024 and 03.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace

int64_t reserve(std::vector<std::string>& objects) {
  objects.emplace_back();
  return static_cast<int64_t>(objects.size());
}

std::string toBytes(const PdfDoc& doc) {
  std::vector<std::string> objects;
  // These three take numbers 1 to 3 now, and their bodies are filled at the end, since the page
  // tree needs the number of every page.
  const int64_t catalog = reserve(objects), tree = reserve(objects), info = reserve(objects);
  // The reference points into the vector, which reserve may reallocate, so it must not be kept
  // across a call to reserve.
  auto body = [&](int64_t n) -> std::string& { return objects[static_cast<size_t>(n - 1)]; };

  // The union of the pages' font bits gives one shared object per font, however many pages use it.
  uint16_t used = 0;
  for (const PdfPage& p : doc.pages) used |= p.fonts;
  int64_t fontObject[kFontCount] = {};
  for (int f = 0; f < kFontCount; ++f) {
    if (!(used & (1u << f))) continue;
    fontObject[f] = reserve(objects);
    body(fontObject[f]) =
        std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + fontName(f) + " /Encoding /WinAnsiEncoding >>";
  }

  std::vector<int64_t> imageObject;
  for (const PdfImage& im : doc.images) {
    const std::string size = " /Width " + std::to_string(im.width) + " /Height " + std::to_string(im.height);
    // 0 can stand for "no mask" because object numbers start at 1.
    int64_t mask = 0;
    if (!im.smask.empty()) {
      mask = reserve(objects);
      body(mask) = stream("<< /Type /XObject /Subtype /Image" + size +
                              " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                              std::to_string(im.smask.size()),
                          im.smask);
    }
    const int64_t n = reserve(objects);
    std::string dict = "<< /Type /XObject /Subtype /Image" + size + " /ColorSpace " + im.colorSpace +
                       " /BitsPerComponent 8 /Filter " + im.filter;
    if (!im.decode.empty()) dict += " " + im.decode;
    if (mask) dict += " /SMask " + ref(mask);
    dict += " /Length " + std::to_string(im.data.size());
    body(n) = stream(dict, im.data);
    // Pushed in the order of doc.images, so that a page's image index finds its object number
    // directly.
    imageObject.push_back(n);
  }

  std::string kids;
  for (const PdfPage& p : doc.pages) {
    const int64_t content = reserve(objects);
    const std::string z = zflate::zlibCompress(p.content);
    body(content) = stream("<< /Length " + std::to_string(z.size()) + " /Filter /FlateDecode", z);
    const int64_t page = reserve(objects);
    std::string d = "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 " + num(p.width) + " " + num(p.height) +
                    "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC]";
    // The names /F and /Im plus index + 1 must match those the drawing operations write in the
    // content stream.
    if (p.fonts) {
      d += " /Font <<";
      for (int f = 0; f < kFontCount; ++f)
        if (p.fonts & (1u << f)) d += " /F" + std::to_string(f + 1) + " " + ref(fontObject[f]);
      d += " >>";
    }
    if (!p.images.empty()) {
      d += " /XObject <<";
      for (int64_t j : p.images) d += " /Im" + std::to_string(j + 1) + " " + ref(imageObject[static_cast<size_t>(j)]);
      d += " >>";
    }
    d += " >> /Contents " + ref(content) + " >>";
    body(page) = std::move(d);
    if (!kids.empty()) kids += ' ';
    kids += ref(page);
  }

  body(catalog) = "<< /Type /Catalog /Pages " + ref(tree) + " >>";
  // Two pages without fonts or images take objects 4 to 7, content before page, and give the kids
  // "5 0 R 7 0 R".
  body(tree) = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(doc.pages.size()) + " >>";
  std::string i = "<< /Producer (kbvarno+) /Creator (kbvarno+ - rapports)";
  if (!doc.title.empty()) i += " /Title " + pdfString(winAnsi(doc.title));
  i += " /CreationDate (D:" + creationDate() + ") >>";
  body(info) = std::move(i);

  // An estimate to avoid regrowing the string: 15 is the header's length and 20 that of a table
  // entry. Too small a value would cost a reallocation, not correctness.
  size_t total = 15 + 64 + objects.size() * 20 + 128;
  for (const std::string& o : objects) total += o.size() + 32;
  std::string out;
  out.reserve(total);
  // The four bytes above 127 in a comment mark the file as binary.
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  offsets.reserve(objects.size());
  for (size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1);
    out += " 0 obj\n";
    out += objects[k];
    out += "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table starts with entry 0, the head of the free list, so its count and /Size are one more
  // than the number of objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + ref(catalog) + " /Info " + ref(info) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

namespace {

// " (" + the system's cause in French + ")", or nothing without one.
std::string causeOf(int err) { return err ? " (" + errnoText(err) + ")" : std::string(); }

}  // namespace

void save(const PdfDoc& doc, const std::string& path) {
  const std::string folder = parentFolder(path);
  if (!folder.empty() && folder != ".") {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
      throw IOError("création du dossier impossible : " + folder + causeOf(ec ? ec.value() : ENOTDIR));
  }
  // Built before the target is touched, so an exception here leaves the old file in place.
  const std::string bytes = toBytes(doc);
  if (replaceFile(path, bytes)) return;
  // A target that is no regular file or a folder that takes no new file is
  // the open failing; anything else failed while writing.
  struct stat st;
  // A missing target makes stat fail and is not counted as "no regular file"; the folder check
  // then decides.
  const bool notFile = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  const std::string dir = folder.empty() ? "." : folder;
  if (notFile || ::access(dir.c_str(), W_OK | X_OK) != 0) throw IOError("cannot open: " + path);
  throw IOError("cannot write string to file");
}

}  // namespace varno::pdf
