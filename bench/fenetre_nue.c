/* A bare SDL3 window, as an SDL program opens one, drawing the texts of
 * the 500-control window of bench/fenetre_lancement.sh: SDL_Init, a window
 * and its renderer, SDL3_ttf's renderer text engine, the same 500 strings
 * (E1, S2, B3, ... as labels, fields and buttons hold them) in the same
 * font at the same size, in a grid of 20 columns, one frame presented,
 * then the end. The peer of bench/fenetre_lancement.sh (launch to first
 * frame), linked against the same linOS/libSDL3.so and libSDL3_ttf.so the
 * toolkit loads. The few declarations it needs are SDL 3.2's and
 * SDL3_ttf 3.2's own signatures.
 *
 *   fenetre_nue FONT POINTS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef uint64_t SDL_WindowFlags;
typedef struct TTF_Font TTF_Font;
typedef struct TTF_TextEngine TTF_TextEngine;
typedef struct TTF_Text TTF_Text;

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

extern _Bool TTF_Init(void);
extern TTF_Font* TTF_OpenFont(const char* file, float ptsize);
extern TTF_TextEngine* TTF_CreateRendererTextEngine(SDL_Renderer* renderer);
extern TTF_Text* TTF_CreateText(TTF_TextEngine* engine, TTF_Font* font, const char* text, size_t length);
extern _Bool TTF_SetTextColor(TTF_Text* text, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
extern _Bool TTF_DrawRendererText(TTF_Text* text, float x, float y);
extern void TTF_DestroyText(TTF_Text* text);
extern void TTF_DestroyRendererTextEngine(TTF_TextEngine* engine);
extern void TTF_CloseFont(TTF_Font* font);
extern void TTF_Quit(void);

#define SDL_INIT_VIDEO 0x00000020u
#define CONTROLS 500
#define COLUMNS 20

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage : fenetre_nue POLICE POINTS\n");
    return 2;
  }
  if (!SDL_Init(SDL_INIT_VIDEO) || !TTF_Init()) {
    fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("fenetre nue", 1280, 1000, 0);
  SDL_Renderer* renderer = win ? SDL_CreateRenderer(win, NULL) : NULL;
  TTF_Font* font = renderer ? TTF_OpenFont(argv[1], (float)atof(argv[2])) : NULL;
  TTF_TextEngine* engine = font ? TTF_CreateRendererTextEngine(renderer) : NULL;
  if (!engine) {
    fprintf(stderr, "fenetre: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
  SDL_RenderClear(renderer);
  /* The toolkit's grid: 12 px margins, 8 px between cells, rows of 34 px. */
  const float cell = (1280.0f - 2 * 12 - (COLUMNS - 1) * 8) / COLUMNS;
  TTF_Text* texts[CONTROLS];
  for (int i = 1; i <= CONTROLS; ++i) {
    char s[16];
    snprintf(s, sizeof s, "%c%d", i % 3 == 0 ? 'B' : i % 3 == 1 ? 'E' : 'S', i);
    TTF_Text* t = TTF_CreateText(engine, font, s, strlen(s));
    if (!t) {
      fprintf(stderr, "texte: %s\n", SDL_GetError());
      return 1;
    }
    TTF_SetTextColor(t, 30, 30, 30, 255);
    const int col = (i - 1) % COLUMNS, row = (i - 1) / COLUMNS;
    TTF_DrawRendererText(t, 12 + col * (cell + 8) + 8, 12 + row * 42 + 8);
    texts[i - 1] = t;
  }
  SDL_RenderPresent(renderer);
  for (int i = 0; i < CONTROLS; ++i) TTF_DestroyText(texts[i]);
  TTF_DestroyRendererTextEngine(engine);
  TTF_CloseFont(font);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(win);
  TTF_Quit();
  SDL_Quit();
  return 0;
}
