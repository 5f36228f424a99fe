/* The user's side of bench/interface_latency.sh's click-to-screen figure:
 * clicks a window's button through XTest, as xdotool does, and times each
 * click from its release to the first screen read where the label's
 * pixels have changed.
 *
 *   clic_sonde WINDOW CLICKS BX BY BW BH LX LY LW LH
 *
 * WINDOW is the X id of the window (xdotool search), B... the button's
 * rectangle and L... the label's, in the window's coordinates, as the
 * program printed them. Prints one line per click, its microseconds, or
 * "perdu" when the label did not change within two seconds.
 *
 * The pointer rests on the button before the first click, so that no
 * hover frame counts. Each click holds the button down 100 ms, about as
 * long as a hand does: GTK's default theme animates the pressed look for a
 * moment, and a release within that animation is drawn on its next frame
 * (measured here: about 11 ms at a 40 ms hold, 17 ms with the release right
 * after the press), a figure of the theme, not of a click. The clicks
 * are a quarter of a second apart or more (with a jitter, so that
 * they do not fall in step with a program's timers). The label is read
 * back from the root window, what the screen shows: with no compositor
 * under Xvfb that is the window's content as presented. Reads come every
 * 100 µs: closer, they would take the X server from the programs drawing. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static void sleepUs(long us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, NULL);
}

/* The label's pixels as the screen shows them now, into out (w × h). */
static void readArea(Display* d, Window root, int x, int y, int w, int h, unsigned long* out) {
  XImage* img = XGetImage(d, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!img) {
    fprintf(stderr, "clic_sonde : lecture de l'écran impossible\n");
    exit(1);
  }
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) out[j * w + i] = XGetPixel(img, i, j);
  XDestroyImage(img);
}

/* Waits (up to timeoutUs) until the area differs from before; returns the
 * time of the read that saw it, or -1. */
static double waitForChange(Display* d, Window root, int x, int y, int w, int h, const unsigned long* before,
                            unsigned long* now, double timeoutUs) {
  const double start = nowUs();
  for (;;) {
    readArea(d, root, x, y, w, h, now);
    const double at = nowUs();
    if (memcmp(before, now, sizeof *now * (size_t)(w * h)) != 0) return at;
    if (at - start > timeoutUs) return -1;
    sleepUs(100);
  }
}

int main(int argc, char** argv) {
  if (argc != 11) {
    fprintf(stderr, "usage : clic_sonde FENETRE CLICS BX BY BL BH EX EY EL EH\n");
    return 2;
  }
  const Window win = (Window)strtoul(argv[1], NULL, 0);
  const int clicks = atoi(argv[2]);
  int v[8];
  for (int i = 0; i < 8; i++) v[i] = atoi(argv[3 + i]);
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "clic_sonde : pas d'écran X\n");
    return 1;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "clic_sonde : le serveur X n'a pas XTest\n");
    return 1;
  }
  const Window root = DefaultRootWindow(d);
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(d, win, root, 0, 0, &wx, &wy, &child);
  /* The label's box, a pixel in from its edges (a focus ring or a border
   * drawn by the button's neighbour is not the label). */
  const int lx = wx + v[4] + 1, ly = wy + v[5] + 1, lw = v[6] - 2, lh = v[7] - 2;
  const int cx = wx + v[0] + v[2] / 2, cy = wy + v[1] + v[3] / 2;
  if (lw <= 0 || lh <= 0) {
    fprintf(stderr, "clic_sonde : étiquette vide\n");
    return 1;
  }
  unsigned long* before = malloc(sizeof *before * (size_t)(lw * lh));
  unsigned long* after = malloc(sizeof *after * (size_t)(lw * lh));
  XTestFakeMotionEvent(d, -1, cx, cy, CurrentTime);
  XSync(d, False);
  sleepUs(300000);
  srand(12345);
  for (int k = 0; k < clicks; k++) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    sleepUs(100000);
    readArea(d, root, lx, ly, lw, lh, before);
    const double t0 = nowUs();
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    const double seen = waitForChange(d, root, lx, ly, lw, lh, before, after, 2e6);
    if (seen < 0) {
      printf("perdu\n");
    } else {
      printf("%.0f\n", seen - t0);
    }
    fflush(stdout);
    sleepUs(250000 + rand() % 50000);
  }
  free(before);
  free(after);
  XCloseDisplay(d);
  return 0;
}
