// Attachments: picture headers, classification, the in-memory readers,
// reading files, and the prompt sections. The pictures and sounds of
// fixtures/ were made by ImageMagick, cjpeg, cwebp and sox
// (make_fixtures.sh).
#include "llm/attachments/attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/text.h"
#include "media/image_png.h"
#include "pictures/zflate.h"
#include "tests/llm/test_util.h"

namespace varno::llm {
namespace {

using test::errorOf;
using test::TempDir;

std::string attFixture(const std::string& name) {
  return test::readAll(std::string(KBVARNO_TEST_LLM_DIR) + "/attachments/fixtures/" + name);
}

// A minimal PNG: signature, IHDR of the size, one IDAT of the rows (filter
// 0, grey 8-bit) and IEND. CRCs are not checked by the reader.
std::string attPng(uint32_t w, uint32_t h, char grey = char(200)) {
  // PNG integers are stored high byte first, whatever the host's order: a width of 37 becomes the
  // bytes 00 00 00 25.
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The length field counts the data alone, not the four type bytes nor the CRC, so IEND has
  // length 0. Four zero bytes fill the CRC's place to keep the chunk layout right.
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be(uint32_t(data.size())) + type + data + std::string(4, '\0');
  };
  std::string rows;
  // Each row is its filter byte followed by w grey bytes. With w = 0 and h = 5 the stream still
  // holds five filter bytes, which gives a well-formed picture without any pixel.
  for (uint32_t y = 0; y < h; ++y) rows += '\0' + std::string(w, grey);
  // IHDR is 13 bytes: two 4-byte sizes, then depth 8, colour type 0 (grey) and zero for
  // compression, filter and interlace.
  std::string ihdr = be(w) + be(h) + std::string{8, 0, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zflate::zlibCompress(rows)) +
         chunk("IEND", "");
}

// Format and size are separate answers. An empty format means the bytes were not recognised, as
// for a PNG cut to 23 bytes, while a format with 0×0 means the kind is known but no size was
// found, as for a JPEG without a frame marker.
TEST(Attachments, ImageDimsTable) {
  std::string bmpTopDown = attFixture("grad.bmp");
  const int32_t negative = -23;
  // A BMP keeps its height as a signed little-endian 32-bit number at offset 22, and a negative
  // value marks rows stored from the top. The copy writes the host's byte order, so it relies on a
  // little-endian machine; -23 must be reported as 23.
  std::memcpy(&bmpTopDown[22], &negative, 4);
  std::string bmpMin = attFixture("grad.bmp");
  // Negating this height in 32 bits would overflow. The expected 2^31 shows that the reader has to
  // widen to 64 bits before it changes the sign.
  const int32_t int32Min = INT32_MIN;
  std::memcpy(&bmpMin[22], &int32Min, 4);
  const std::string jpg = attFixture("grad.jpg");
  // The start-of-frame marker must begin at least 10 bytes before the end.
  const size_t sof = jpg.find("\xFF\xC0");
  // Stops the test here because npos + 10 wraps round to 9: the cut cases below would then
  // silently take the first 9 bytes of the picture.
  ASSERT_NE(sof, std::string::npos);
  const std::string png = attFixture("grad.png");
  std::string jpegNoSof = "\xFF\xD8\xFF\xE0";
  // The segment length 0x0010 counts its own two bytes, so it covers exactly these 16 bytes, and
  // the filler after them holds no marker. The explicit 16 is needed because the literal contains
  // zero bytes.
  jpegNoSof += std::string("\x00\x10JFIF\0\1\1\0\0\1\0\1\0\0", 16) + std::string(40, 'x');

  struct Case {
    const char* what;
    std::string data;
    const char* format;
    int64_t w, h;
  } cases[] = {
      {"PNG", png, "png", 37, 23},
      {"PNG header of 24 bytes", png.substr(0, 24), "png", 37, 23},
      {"PNG header of 23 bytes", png.substr(0, 23), "", 0, 0},
      {"GIF", attFixture("grad.gif"), "gif", 37, 23},
      {"BMP", attFixture("grad.bmp"), "bmp", 37, 23},
      {"BMP top-down", bmpTopDown, "bmp", 37, 23},
      {"BMP height -2^31", bmpMin, "bmp", 37, int64_t(1) << 31},
      {"JPEG", jpg, "jpeg", 37, 23},
      {"JPEG progressive", attFixture("grad_progressive.jpg"), "jpeg", 37, 23},
      {"JPEG SOF 10 bytes before the end", jpg.substr(0, sof + 10), "jpeg", 37, 23},
      {"JPEG SOF 9 bytes before the end", jpg.substr(0, sof + 9), "jpeg", 0, 0},
      {"JPEG without SOF", jpegNoSof, "jpeg", 0, 0},
      {"WebP VP8X", attFixture("grad_vp8x.webp"), "webp", 37, 23},
      {"WebP VP8", attFixture("grad_vp8.webp"), "webp", 37, 23},
      {"WebP VP8L", attFixture("grad_vp8l.webp"), "webp", 0, 0},
      {"PPM", attFixture("grad.ppm"), "ppm", 0, 0},
      {"RIFF that is not WebP", attFixture("stereo.wav"), "", 0, 0},
      {"one byte", "P", "", 0, 0},
      {"empty", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    const ImageDims d = imageDims(c.data);
    EXPECT_EQ(d.format, c.format) << c.what;
    EXPECT_EQ(d.width, c.w) << c.what;
    EXPECT_EQ(d.height, c.h) << c.what;
  }
}

// The cases fix an order of precedence: a known signature wins over the name (a PNG named .txt is
// a picture), then a text extension wins over the content (m.nim is text despite its invalid
// UTF-8), and only then do the bytes decide.
TEST(Attachments, Classification) {
  const std::string png = attFixture("grad.png");
  // The stream names a filter other than FlateDecode while its body is readable as it stands. A
  // reader that ignored the filter would return "cache"; the expected text further down says that
  // nothing could be extracted.
  std::string pdfOtherFilter =
      "%PDF-1.4\n1 0 obj\n<< /Length 20 /Filter /LZWDecode >>\nstream\nBT (cache) Tj ET\nendstream\nendobj\n%%EOF\n";
  // Control bytes are spread 37 apart, the twentieth at index 703, well inside the 1000. The two
  // cases that use it pin the limit: 19 in 1000 is still text, 20 in 1000 (2 %) is binary.
  auto controls = [](int count) {
    std::string s(1000, 'a');
    for (int i = 0; i < count; ++i) s[size_t(i * 37)] = '\x01';
    return s;
  };
  // 5000 bytes of 2-byte characters after one ASCII byte: byte 4095 is the
  // lead of a character whose second byte is byte 4096.
  std::string cut = "a";
  while (cut.size() < 5000) cut += "é";
  const std::string cutShort = cut.substr(0, 4097);  // the same cut, one byte past the sample
  std::string invalidEarly = cut;
  // 0xFF occurs nowhere in UTF-8. Placed at byte 100, far from the end of the sample, it cannot
  // pass for a character that was merely cut.
  invalidEarly[100] = '\xFF';
  std::string hundred;
  // The run starts at 0x80, a continuation byte without a lead, so it is invalid UTF-8 from its
  // first byte. It contains no zero byte, so the zero-byte rule is not what makes it binary.
  for (int i = 0; i < 100; ++i) hundred += char(i * 7 + 128);

  struct Case {
    const char* what;
    std::string name, data;
    AttachmentKind kind;
    const char* mime;
  } cases[] = {
      {"PNG named .txt", "photo.txt", png, akImage, "image/png"},
      {"JPEG", "a.jpg", attFixture("grad.jpg"), akImage, "image/jpeg"},
      {"PDF", "a.bin", pdfOtherFilter, akPdf, "application/pdf"},
      {"RIFF/WAVE of 12 bytes", "s.wav", std::string("RIFF\4\0\0\0WAVE", 12), akBinaire, "application/octet-stream"},
      {"RIFF/WAVE of 13 bytes", "s.bin", std::string("RIFF\4\0\0\0WAVEx", 13), akAudio, "audio/wav"},
      {"19 control bytes in 1000", "x", controls(19), akTexte, "text/plain"},
      {"20 control bytes in 1000", "x", controls(20), akBinaire, "application/octet-stream"},
      {"20 control bytes, text extension", "x.CSV", controls(20), akTexte, "text/plain"},
      {"a zero byte", "x", std::string("abc\0def", 7), akBinaire, "application/octet-stream"},
      {"character cut at byte 4096", "x", cut, akTexte, "text/plain"},
      {"the cut in data of 4097 bytes", "x", cutShort, akTexte, "text/plain"},
      {"invalid UTF-8 early", "x", invalidEarly, akBinaire, "application/octet-stream"},
      {"a name whose only dot comes first", ".txt", invalidEarly, akBinaire, "application/octet-stream"},
      {"Nim module", "m.nim", invalidEarly, akTexte, "text/plain"},
      {"empty", "vide", "", akTexte, "text/plain"},
      {"100 bytes of binary", "b", hundred, akBinaire, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const Attachment a = attachData(c.name, c.data);
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.mime, c.mime) << c.what;
    EXPECT_EQ(a.name, c.name) << c.what;
    // Whatever the kind, the attachment keeps the original bytes unchanged; the readable form goes
    // to its text field.
    EXPECT_EQ(a.data, c.data) << c.what;
  }
  // Exactly 4096 bytes: a character cut at the end of the sample is not
  // forgiven, since the data itself ends there.
  EXPECT_FALSE(looksLikeText(cut.substr(0, 4096)));
  // One byte more and the sample ends before the data does, so the lead byte left alone at 4095 is
  // forgiven.
  EXPECT_TRUE(looksLikeText(cut.substr(0, 4097)));

  const Attachment jpeg = attachData("a.jpg", attFixture("grad.jpg"));
  EXPECT_EQ(jpeg.text,
            "Image JPEG de 37×23 pixels.\n(contenu visuel non décodé : seules les dimensions sont connues)\n");
  // For JPEG only the header is read: the size appears in the text, but there is no decoded
  // picture, and code using image must expect it to be null.
  EXPECT_FALSE(jpeg.image);
  EXPECT_EQ(attachData("a.pdf", pdfOtherFilter).text, "(PDF sans texte extractible)");
  const Attachment bin = attachData("b", hundred);
  std::string hex;
  for (int i = 0; i < 64; ++i) {
    char buf[4];
    // Going through uint8_t keeps bytes from 0x80 up at two digits. A negative char would widen to
    // FFFFFF80 and be cut to fit the buffer of two digits, a space and the terminator.
    std::snprintf(buf, sizeof buf, "%02X ", unsigned(uint8_t(hundred[size_t(i)])));
    hex += buf;
  }
  EXPECT_EQ(bin.text, "Fichier binaire de 100 octets. Premiers octets : " + hex);
  // The signature settles the kind, the WAV reader settles the text: one byte after WAVE is enough
  // to be audio, yet no format can be read from it.
  EXPECT_EQ(attachData("s.bin", std::string("RIFF\4\0\0\0WAVEx", 13)).text, "Fichier audio WAV illisible.");
  EXPECT_EQ(attachmentKindName(akPdf), "pdf");
}

// BMP, PPM and WAV are read from memory: with the temporary folder pointed
// at an empty one, classifying leaves it empty.
TEST(Attachments, PicturesAndSoundReadFromMemory) {
  TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the pointer from getenv. The pointer
  // itself is then tested only for null, to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);

  const Attachment bmp = attachData("g.bmp", attFixture("grad.bmp"));
  const Attachment ppm = attachData("g.ppm", attFixture("grad.ppm"));
  const Attachment png = attachData("g.png", attFixture("grad.png"));
  const Attachment wav = attachData("s.wav", attFixture("stereo.wav"));
  const Attachment wav8 = attachData("m.wav", attFixture("mono8.wav"));
  // A picture of width 0 is taken as not decoded.
  const Attachment empty = attachData("vide.png", attPng(0, 5));

  // The environment is put back before the first assertion, so a failing ASSERT, which returns at
  // once, cannot leave TMPDIR changed for later tests.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  for (const Attachment* a : {&bmp, &ppm, &png}) {
    ASSERT_TRUE(a->image) << a->name;
    EXPECT_EQ(a->kind, akImage);
    EXPECT_EQ(a->image->width, 37);
    EXPECT_EQ(a->width, 37);
    EXPECT_EQ(a->height, 23);
    // rfind with position 0 is a "starts with" test: the label and size are fixed, while the
    // measured brightness after them is left open.
    EXPECT_EQ(a->text.rfind(std::string("Image ") +
                                (a == &bmp   ? "BMP"
                                 : a == &ppm ? "PPM"
                                             : "PNG") +
                                " de 37×23 pixels.\nLuminosité moyenne : ",
                            0),
              0u)
        << a->text;
    EXPECT_NE(a->text.find("Aperçu (37×"), std::string::npos);
  }
  // The three readers agree on the pixels (one gradient, three formats).
  EXPECT_EQ(bmp.image->data, ppm.image->data);
  EXPECT_EQ(png.image->data, ppm.image->data);
  // The first line names the format and so differs between the two; everything from the first line
  // feed on depends on the pixels alone and must match.
  EXPECT_EQ(ppm.text.substr(ppm.text.find('\n')), bmp.text.substr(bmp.text.find('\n')));

  EXPECT_EQ(wav.kind, akAudio);
  EXPECT_EQ(wav.text,
            "Fichier audio WAV : 44100 Hz, 2 canal(aux), 16 bits, durée 0.20 s. "
            "(Le contenu sonore n'est pas transcrit.)");
  EXPECT_EQ(wav8.text,
            "Fichier audio WAV : 8000 Hz, 1 canal(aux), 8 bits, durée 1.25 s. "
            "(Le contenu sonore n'est pas transcrit.)");

  EXPECT_FALSE(empty.image);
  // The header's size survives even though no picture is kept, so width and height may be set
  // while image is null.
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 5);
  EXPECT_EQ(empty.text, "Image PNG de 0×5 pixels.\n(contenu visuel non décodé : seules les dimensions sont connues)\n");
}

TEST(Attachments, AttachReadsRegularFilesOnly) {
  TempDir dir;
  test::writeAll(dir.file("note.md"), "# Titre\n");
  const Attachment a = attach(dir.file("note.md"));
  EXPECT_EQ(a.name, "note.md");
  EXPECT_EQ(a.kind, akTexte);
  EXPECT_EQ(a.text, "# Titre\n");

  const std::string missing = dir.file("absent.txt");
  EXPECT_EQ(errorOf([&] { attach(missing); }), "pièce jointe introuvable : " + missing);
  EXPECT_EQ(errorOf([&] { attach(""); }), "pièce jointe introuvable : ");
  const std::string link = dir.file("lien");
  // The link exists but its target does not. Getting the same message as for a missing file shows
  // that links are followed before the check.
  ASSERT_EQ(::symlink(missing.c_str(), link.c_str()), 0);
  EXPECT_EQ(errorOf([&] { attach(link); }), "pièce jointe introuvable : " + link);

  // A FIFO would block the thread; a folder and a device are no files.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {fifo, dir.path(), std::string("/dev/zero")})
    EXPECT_EQ(errorOf([&] { attach(p); }), "impossible de lire " + p + " : ce n'est pas un fichier ordinaire");
  // errorOf compared only the message; this second call checks that the exception's type is
  // IOError. Any other type escapes the handler and fails the test.
  try {
    attach(fifo);
    ADD_FAILURE();
  } catch (const IOError&) {
  }

  // One byte over the cap (a sparse file: nothing is written or read).
  const std::string big = dir.file("gros.bin");
  // truncate needs an existing file, so an empty one is created first and then stretched to
  // 268435457 bytes.
  test::writeAll(big, "");
  ASSERT_EQ(::truncate(big.c_str(), (int64_t(256) << 20) + 1), 0);
  EXPECT_EQ(errorOf([&] { attach(big); }), "impossible de lire " + big + " : fichier trop volumineux (plus de 256 Mo)");
}

TEST(Attachments, ToPrompt) {
  // 25 characters, two of them of two bytes.
  const std::string text = "éabcdefghijklmnopqrstuvwé";
  // The limits below count characters, not bytes: the text has 25 characters in 27 bytes, and a
  // limit of 10 keeps "é" and nine letters, which is 11 bytes.
  ASSERT_EQ(utf8Length(text), 25u);
  const std::string note = "\n[... contenu tronqué : 25 caractères au total]";
  struct Case {
    std::string name;
    const char* tag;
  } tags[] = {{"a.py", "python"},     {"a.JSON", "json"}, {"a.csv", "csv"},      {"a.md", "markdown"},
              {"a.js", "javascript"}, {"a.c", "c"},       {"a.h", "c"},          {"a.nim", "nim"},
              {"a.nims", ""},         {"a.txt", ""},      {"sans_extension", ""}};
  for (const Case& c : tags) {
    // The tag follows the extension without regard to case, and an unknown one such as .nims
    // leaves the fence bare. The note comes after the closing fence, so it cannot be taken for
    // content, and it gives the full length, 25, not the 15 characters dropped.
    EXPECT_EQ(toPrompt(attachText(c.name, text), 10),
              "### Pièce jointe : " + c.name + "\n```" + c.tag + "\néabcdefghi\n```" + note)
        << c.name;
  }
  EXPECT_EQ(toPrompt(attachText("a.txt", text), 25), "### Pièce jointe : a.txt\n```\n" + text + "\n```");
  // Zero is a real limit and not "no limit": the body is empty and the note is still there. The
  // line above shows that a limit equal to the length cuts nothing.
  EXPECT_EQ(toPrompt(attachText("a.txt", text), 0), "### Pièce jointe : a.txt\n```\n\n```" + note);

  // Built by hand so that the extracted text is known exactly. A PDF section has its own heading
  // and no fence, but is cut by the same rule.
  Attachment pdf;
  pdf.name = "doc.pdf";
  pdf.kind = akPdf;
  pdf.mime = "application/pdf";
  pdf.text = text;
  EXPECT_EQ(toPrompt(pdf, 10), "### Pièce jointe (PDF, texte extrait) : doc.pdf\néabcdefghi" + note);
  const Attachment bin = attachData("b.bin", std::string("\0\1", 2));
  EXPECT_EQ(
      toPrompt(bin, 100),
      "### Pièce jointe : b.bin (application/octet-stream)\nFichier binaire de 2 octets. Premiers octets : 00 01 ");
  const Attachment jpeg = attachData("a.jpg", attFixture("grad.jpg"));
  EXPECT_EQ(toPrompt(jpeg, 100000), "### Pièce jointe : a.jpg (image/jpeg)\n" + jpeg.text);
}

}  // namespace
}  // namespace varno::llm
