/* Stand-in for a broken SDL library: it exports only the second function
   the toolkit looks up, so loading stops at the first one it lacks. */
#include <stdbool.h>
#include <stddef.h>

bool TTF_GetStringSize(void* font, const char* text, size_t length, int* w, int* h) {
  (void)font;
  (void)text;
  (void)length;
  (void)w;
  (void)h;
  return false;
}
