// The floor of the whole process: a window of the viewer's size, shown
// through the same path (the window surface, over X shared memory) and
// paced by the same clock, presenting cleared frames and nothing else: no
// fonts, no images, no controllers. Like the viewer, it sleeps in the
// event queue while the window is inactive or minimised. Runs until the
// window is closed. With --still it shows one cleared frame and then only
// waits for events, as the viewer does at its title: the floor of a window
// at rest.
#include <SDL.h>

#include <cstring>

#include "platform/sdl/frame_pacer.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 300;

struct WindowState {
  bool open = true;
  bool focused = true;
  bool minimised = false;

  bool Paused() const { return !focused || minimised; }

  void Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) open = false;
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST:
        focused = false;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused = true;
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        minimised = true;
        break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
        minimised = false;
        break;
      case SDL_WINDOWEVENT_CLOSE:
        open = false;
        break;
      default:
        break;
    }
  }

  void Pump() {
    SDL_Event event;
    while (open && SDL_PollEvent(&event)) Handle(event);
    while (open && Paused() && SDL_WaitEvent(&event)) Handle(event);
  }
};

int RefreshRate(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
}

void Present(SDL_Window* window) {
  if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window);
  }
}

// An uncovered window gets its frame again; nothing else is drawn.
void StayStill(SDL_Window* window) {
  Present(window);
  WindowState state;
  SDL_Event event;
  while (state.open && SDL_WaitEvent(&event)) {
    state.Handle(event);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) Present(window);
  }
}

// Cleared frames at the display's rate until the window is closed.
void RunPaced(SDL_Window* window) {
  sv::FramePacer pacer;
  pacer.Start(RefreshRate(window));
  WindowState state;
  state.Pump();
  while (state.open) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) break;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    pacer.WaitForNextFrame();
    SDL_UpdateWindowSurface(window);
    state.Pump();
  }
}

}  // namespace

int main(int argc, char** argv) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare_window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                        SDL_WINDOW_SHOWN);
  if (window == nullptr) return 1;
  if (argc > 1 && std::strcmp(argv[1], "--still") == 0) {
    StayStill(window);
  } else {
    RunPaced(window);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
