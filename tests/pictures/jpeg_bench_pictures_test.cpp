#include <gtest/gtest.h>

#include <string>

#include "base/crypto.h"
#include "pictures/imagedecode.h"
#include "pictures/jpegdecode.h"
#include "pictures_fixture.h"

namespace varno::picture {
namespace {

using namespace varno::testing;

// The two large pictures bench/pictures.sh times (a 4000 x 3000 noisy
// plasma at q90 4:2:0 and a 2939 x 2499 screenshot at q90), made here by
// the same commands, decode to the pixels recorded from the decoder before
// its scan was made faster: any change that moves a pixel fails. The
// noise of the photograph depends on how many threads ImageMagick runs,
// so it is made on one. The
// files' own hashes are checked first, so another ImageMagick or cjpeg
// (another file) skips the test rather than failing it.
struct BenchPicture {
  const char* name;
  const char* make;  // run in the scratch folder, writes NAME.jpg
  const char* fileSha;
  const char* pixels;  // size and SHA-256 of the RGBA bytes
};

const BenchPicture kPictures[] = {
    {"photo",
     "MAGICK_THREAD_LIMIT=1 convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian "
     "photo.ppm 2>/dev/null"
     " && cjpeg -quality 90 -sample 2x2 -outfile photo.jpg photo.ppm",
     "200b4de4aaa254f47218bce8221e85914a37f6441adf51eb46a79e3dc2bd2d56",
     "4000x3000 fcee2117a2acd4529df68f0b4751a13f59eaa017b0abfed05ba85038a980b958"},
    {"shot",
     "python3 '" KBVARNO_TEST_PICTURES_DIR "/../../bench/screenshot_mvg.py' 2939 2499 >shot.mvg"
     " && convert -size 2939x2499 mvg:shot.mvg shot.ppm && cjpeg -quality 90 -outfile shot.jpg shot.ppm",
     "c588c61a9a2d4fa2dd3372a37c991fdeb8bf4d682f8e2c2eb010583ea83d0271",
     "2939x2499 399aa46d34b151de8ce95660493a91b4a04d73fb9b718f839a6ac602bd3f9923"},
};

TEST(DecodeJpeg, BenchmarkPicturesKeepTheirPixels) {
  if (run("command -v convert && command -v cjpeg").status != 0) GTEST_SKIP() << "no ImageMagick or cjpeg";
  TempDir dir;
  for (const BenchPicture& p : kPictures) {
    ASSERT_EQ(run("cd '" + dir.root() + "' && " + p.make).status, 0) << p.name;
    const std::string bytes = readFile(dir.path(std::string(p.name) + ".jpg"));
    if (toHex(sha256(bytes)) != p.fileSha) GTEST_SKIP() << p.name << ": these tools make another file";
    const DecodedImage img = decodeJpeg(bytes);
    EXPECT_EQ(std::to_string(img.width) + "x" + std::to_string(img.height) + " " + toHex(sha256(img.pixels)), p.pixels)
        << p.name;
  }
}

}  // namespace
}  // namespace varno::picture
