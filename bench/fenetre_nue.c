/* A bare SDL3 window, as an SDL program opens one: SDL_Init, a window and
 * its renderer, one cleared frame presented, then the end. The peer of
 * bench/fenetre_lancement.sh (launch to first frame), linked against the
 * same linOS/libSDL3.so the toolkit loads. The few declarations it needs
 * are SDL 3.2's own signatures. */
#include <stdint.h>
#include <stdio.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef uint64_t SDL_WindowFlags;

extern _Bool SDL_Init(uint32_t flags);
extern SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags);
extern SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, const char* name);
extern _Bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
extern _Bool SDL_RenderClear(SDL_Renderer* renderer);
extern _Bool SDL_RenderPresent(SDL_Renderer* renderer);
extern void SDL_DestroyRenderer(SDL_Renderer* renderer);
extern void SDL_DestroyWindow(SDL_Window* window);
extern void SDL_Quit(void);
extern const char* SDL_GetError(void);

#define SDL_INIT_VIDEO 0x00000020u

int main(void) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("fenetre nue", 1280, 1000, 0);
  SDL_Renderer* renderer = win ? SDL_CreateRenderer(win, NULL) : NULL;
  if (!renderer) {
    fprintf(stderr, "fenetre: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
