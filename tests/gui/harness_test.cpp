// The GUI test harness itself: the SDL fake's state and the PNG writer,
// which later GUI tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/png.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;

// Walks one fake through windows, events, clock, clipboard, textures and text measuring. The inner
// block ends the fake's life before the last check, which expects the SDL_CreateWindow slot to be
// null again, so no real SDL may have been loaded into this process beforehand.
TEST(FakeSdl, WindowsEventsClockAndClipboard) {
  {
    fake::FakeSdl sdl;
    SDL_Window* w = SDL_CreateWindow("Titre", 300, 200, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SDL_GetWindowID(w), 1u);
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 300);
    // Changes the fake's own record, which the next SDL_GetWindowSize answers from.
    sdl.windowOf(w)->w = 640;  // a resize by the user
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 640);
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    SDL_SetWindowTitle(w, "Autre");
    EXPECT_EQ(sdl.windowOf(w)->title, "Autre");

    // Events come back in order; an empty wait lets time pass.
    sdl.pushKey(1, SDLK_TAB, SDL_KMOD_LSHIFT);
    sdl.pushText(1, "é");
    sdl.pushMouseButton(1, 10.5f, 20, SDL_BUTTON_RIGHT, true, 2);
    SDL_Event ev{};
    // An event is already queued, so the wait hands it over at once.
    ASSERT_TRUE(SDL_WaitEventTimeout(&ev, 16));
    EXPECT_EQ(ev.type, SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(ev.key.key, SDLK_TAB);
    EXPECT_EQ(ev.key.mod, SDL_KMOD_LSHIFT);
    ASSERT_TRUE(SDL_PollEvent(&ev));
    EXPECT_STREQ(ev.text.text, "é");
    ASSERT_TRUE(SDL_PollEvent(&ev));
    EXPECT_EQ(ev.button.clicks, 2);
    EXPECT_EQ(ev.button.x, 10.5f);
    EXPECT_FALSE(SDL_PollEvent(&ev));
    sdl.ticks = 100;
    // The queue was just found empty, so this wait times out and moves the clock from 100 to 116.
    EXPECT_FALSE(SDL_WaitEventTimeout(&ev, 16));
    EXPECT_EQ(SDL_GetTicks(), 116u);
    const std::uint32_t wake = SDL_RegisterEvents(1);
    SDL_Event push{};
    push.type = wake;
    SDL_PushEvent(&push);
    ASSERT_TRUE(SDL_PollEvent(&ev));
    EXPECT_EQ(ev.type, wake);

    sdl.modifiers = SDL_KMOD_CTRL;
    EXPECT_EQ(SDL_GetModState(), SDL_KMOD_CTRL);
    SDL_SetClipboardText("copié");
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "copié");
    // SDL_GetClipboardText gives memory that the caller must release with SDL_free.
    SDL_free(text);

    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 4, 3);
    float tw = 0, th = 0;
    SDL_GetTextureSize(t, &tw, &th);
    EXPECT_EQ(tw, 4);
    EXPECT_EQ(sdl.liveTextures(), 1u);
    SDL_DestroyTexture(t);
    EXPECT_EQ(sdl.liveTextures(), 0u);
    int sw = 0, sh = 0;
    // The text is 5 bytes in UTF-8 but 4 characters, so 4 * 8 = 32 shows that characters are
    // counted, not bytes.
    TTF_GetStringSize(nullptr, "abcé", 0, &sw, &sh);
    EXPECT_EQ(sw, 32);
    EXPECT_EQ(sh, 16);
    sdl.createWindowSucceeds = false;
    EXPECT_EQ(SDL_CreateWindow("x", 1, 1, 0), nullptr);
    // Exactly one line is expected: the title given to SDL_CreateWindow is not logged as a title
    // change.
    EXPECT_THAT(sdl.calls("SDL_SetWindowTitle"), ElementsAre("SDL_SetWindowTitle w1 Autre"));
  }
  // The slots are given back when the fake ends.
  EXPECT_EQ(SDL_CreateWindow, nullptr);
}

// Writes a 3 x 2 image and has a separate decoder unpack it. The last six rows of numbers in a
// pixel's channels would betray a swapped channel or row, since the second row holds the distinct
// values 5 to 12 after a first row ending in 1 to 4.
TEST(Png, WritesAnImageThatReadsBack) {
  harness::Image img;
  img.width = 3;
  img.height = 2;
  img.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::string path = harness::screenshotDir() + "/harness_png_test.png";
  ASSERT_TRUE(harness::writePng(path, img));
  // Read back by Python's own zlib, independent of the writer.
  const std::string cmd =
      "python3 -c \"import sys,zlib,struct;d=open(sys.argv[1],'rb').read();"
      "assert d[:8]==b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n';w,h=struct.unpack('>II',d[16:24]);"
      "i=d.index(b'IDAT');n=struct.unpack('>I',d[i-4:i])[0];raw=zlib.decompress(d[i+4:i+4+n]);"
      "print(w,h,list(raw))\" " +
      path + " > " + path + ".txt";
  // A failed signature assertion or a decompression error makes Python exit with a nonzero status,
  // which stops the test here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  char buf[512] = {};
  FILE* f = std::fopen((path + ".txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::fgets(buf, sizeof buf, f);
  std::fclose(f);
  // Each row starts with its 0 filter byte, so 2 rows of 1 + 12 bytes give 26 numbers. fgets keeps
  // the line's newline, hence the one at the end.
  EXPECT_STREQ(buf,
               "3 2 [0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 1, 2, 3, 4, 5, 6, "
               "7, 8, 9, 10, 11, 12]\n");
  // Only the decoded text is removed; the PNG stays in the screenshots folder.
  std::filesystem::remove(path + ".txt");
}

}  // namespace
}  // namespace kbgui
