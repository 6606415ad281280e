// The window, its events and presentation. Drawing happens in the CPU back
// buffer, which is the window's own surface whenever their pixel layouts
// agree (over X that surface is shared memory): a frame is then shown with
// no copy at all, the cheapest path on machines without a GPU. Otherwise
// each frame is converted into the surface.
#include "platform/sdl/sdl_kit.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/sdl/event_wait.h"
#include "platform/sdl/font_set.h"
#include "platform/sdl/frame_pacer.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/window_system.h"

namespace sv {

namespace {

constexpr const char* kDefaultCaption = "stageview";
constexpr int kKeyboardSelector = 0x1000;
constexpr int kControllerSelectorMask = 0x0FFF;
constexpr int kNoTimeout = -1;

int DisplayRefreshRate(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// With no display to reach, SDL falls back to drawing offscreen, and the
// window would run unseen: only a driver that shows a window will do, unless
// the caller named one (SDL_VIDEODRIVER, as the tests name the offscreen one).
bool ShowsAWindow() {
  const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (named != nullptr && *named != '\0') return true;
  return DriverShowsAWindow(SDL_GetCurrentVideoDriver());
}

// SDL starts taking text by default, and while it does, an input method
// such as a Japanese one may keep Z or an arrow key for itself.
void StopTakingText() { SDL_StopTextInput(); }

SDL_JoystickID InstanceId(SDL_GameController* controller) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// The back buffer's 0xAARRGGBB words can be the surface's own pixels: the
// same size, rows packed, and a layout that reads them as they are (the
// back buffer is opaque, so a format that ignores alpha shows the same).
bool CanDrawInto(const SDL_Surface* surface, const Canvas& canvas) {
  const Uint32 format = surface->format->format;
  return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && surface->w == canvas.Width() &&
         surface->h == canvas.Height() && surface->pitch == canvas.Width() * 4 && !SDL_MUSTLOCK(surface);
}

// Converts between the back buffer's 0xAARRGGBB words and `surface`, over
// the area both cover, each pixel a square of zoom x zoom.
void CopyToSurface(const Canvas& canvas, SDL_Surface* surface, int zoom) {
  const int width = std::min(canvas.Width() * zoom, surface->w);
  const int height = std::min(canvas.Height() * zoom, surface->h);
  if (SDL_LockSurface(surface) != 0) return;
  if (zoom == 1) {
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, canvas.Pixels(), canvas.Width() * 4,
                      surface->format->format, surface->pixels, surface->pitch);
  } else {
    std::vector<std::uint32_t> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* source = canvas.Pixels() + static_cast<std::ptrdiff_t>(y / zoom) * canvas.Width();
      for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = source[x / zoom];
      SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_ARGB8888, line.data(), width * 4, surface->format->format,
                        static_cast<Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                        surface->pitch);
    }
  }
  SDL_UnlockSurface(surface);
}

// A wheel event as notches to the right and towards the user.
PointerEvent WheelNotches(const SDL_MouseWheelEvent& wheel) {
  const int sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  PointerEvent event;
  event.kind = PointerEvent::Kind::Wheel;
  event.right = sign * wheel.x;
  event.down = -sign * wheel.y;
  return event;
}

}  // namespace

struct SdlKit::Impl {
  explicit Impl(Canvas& backBuffer) : backBuffer(backBuffer) {}

  std::string caption = kDefaultCaption;
  bool singleInstance = true;
  int zoom = 1;
  bool takesPointer = false;
  std::vector<PointerEvent> pointerEvents;
  InstanceLock lock;
  // Descriptors whose readiness ends a pause or an idle wait.
  std::vector<WakeDescriptor> wakeDescriptors;
  // The pump's pause ended for news, already taken from its descriptor:
  // the wait for input that follows must not sleep before the frame that
  // shows it.
  bool wokenInPump = false;
  bool keepDrawing = false;
  bool sdlStarted = false;
  bool ttfStarted = false;
  SDL_Window* window = nullptr;  // null before start-up and once closed
  // A window never told it lost focus counts as active.
  bool focused = true;
  bool minimised = false;
  // Whether the back buffer holds a frame that was shown: what an uncovered
  // window shows again.
  bool frameShown = false;
  // In the order they were connected; the first is the pad of PollPad's
  // selector 1.
  std::vector<SDL_GameController*> controllers;
  bool controllersStarted = false;
  FontSet fonts;
  Pacing pacing = Pacing::Display;
  FramePacer pacer;
  Canvas& backBuffer;
  // The window surface the back buffer draws into; null while it draws
  // into its own pixels.
  SDL_Surface* drawnSurface = nullptr;

  bool Paused() const { return !focused || minimised; }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        CloseWindow();
        break;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        CloseController(event.cdevice.which);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (takesPointer && OurWindow(event.button.windowID) && event.button.button == SDL_BUTTON_LEFT)
          pointerEvents.push_back(ClickAt(event.button.x, event.button.y));
        break;
      case SDL_MOUSEWHEEL:
        if (takesPointer && OurWindow(event.wheel.windowID)) pointerEvents.push_back(WheelNotches(event.wheel));
        break;
      default:
        break;
    }
  }

  bool OurWindow(Uint32 windowId) const { return window != nullptr && windowId == SDL_GetWindowID(window); }

  // The back buffer's pixel under a window position.
  PointerEvent ClickAt(int x, int y) const {
    PointerEvent click;
    click.x = std::clamp(x / zoom, 0, backBuffer.Width() - 1);
    click.y = std::clamp(y / zoom, 0, backBuffer.Height() - 1);
    return click;
  }

  void HandleWindowEvent(const SDL_WindowEvent& event) {
    if (!OurWindow(event.windowID)) return;
    switch (event.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST:
        focused = false;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused = true;
        ShowLastFrameAgain();
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        ShowLastFrameAgain();
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        minimised = true;
        break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
        minimised = false;
        break;
      case SDL_WINDOWEVENT_CLOSE:
        CloseWindow();
        break;
      default:
        break;
    }
  }

  // Between frames the back buffer still holds the last frame shown: a
  // loop that sleeps draws nothing for an uncovered window.
  void ShowLastFrameAgain() {
    if (window != nullptr && frameShown) Present();
  }

  // SDL reads controllers, and looks for new ones, only when asked to (see
  // Initialise): each pump asks first, so their events come with the rest.
  void HandlePendingEvents() {
    SDL_GameControllerUpdate();
    SDL_Event event;
    while (window != nullptr && SDL_PollEvent(&event)) Handle(event);
  }

  // Sleeps on the window system until the window is usable again, or one
  // of the wake descriptors is readable (then true). It wakes once a while
  // after anything from the window system, so that a focus change handed
  // over late is seen; once nothing has come for that while, nothing but an
  // event or a descriptor wakes it.
  bool SleepWhilePaused() {
    const int deferredFocusMs = DeferredFocusMs();
    int timeoutMs = deferredFocusMs;
    while (window != nullptr && Paused()) {
      const WaitEnd end = WaitForWindowEvents(window, WakeAfterMs(timeoutMs), wakeDescriptors);
      HandlePendingEvents();
      if (end == WaitEnd::Descriptor || !pointerEvents.empty()) return true;
      timeoutMs = end == WaitEnd::Window ? deferredFocusMs : kNoTimeout;
    }
    return false;
  }

  // Controllers have no descriptor to sleep on: while one is open, a wait
  // wakes once a display frame to read it.
  int WakeAfterMs(int longestMs) const {
    if (controllers.empty()) return longestMs;
    const int controllerMs = pacer.PeriodMs();
    return longestMs == kNoTimeout ? controllerMs : std::min(longestMs, controllerMs);
  }

  // The window goes at once; what was shown is gone with it.
  void CloseWindow() {
    if (window == nullptr) return;
    StopDrawingIntoSurface();
    SDL_DestroyWindow(window);
    window = nullptr;
  }

  void DrawIntoSurface(SDL_Surface* surface) {
    if (surface == nullptr || zoom != 1 || !CanDrawInto(surface, backBuffer)) return;
    backBuffer.DrawInto(static_cast<std::uint32_t*>(surface->pixels));
    drawnSurface = surface;
  }

  // Before SDL may free the surface: it does that only when the window
  // closes or, after a resize, when the surface is asked for again.
  void StopDrawingIntoSurface() {
    if (drawnSurface == nullptr) return;
    backBuffer.DrawIntoOwnPixels();
    drawnSurface = nullptr;
  }

  // A surface that went stale (the window was resized) refuses the update,
  // and is only freed when asked for again: by then the back buffer has
  // its own pixels back.
  void Present() {
    backBuffer.WritePendingFill();
    if (drawnSurface != nullptr && SDL_UpdateWindowSurface(window) == 0) return;
    StopDrawingIntoSurface();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    CopyToSurface(backBuffer, surface, zoom);
    SDL_UpdateWindowSurface(window);
    DrawIntoSurface(surface);
  }

  // Controllers are taken up once the first frame is out: scanning the
  // input devices would hold that frame back by milliseconds, so the first
  // frame reads the keyboard only. A machine where SDL cannot read
  // controllers still has the keyboard.
  void StartControllers() {
    controllersStarted = true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    for (int device = 0; device < SDL_NumJoysticks(); ++device) OpenController(device);
  }

  bool IsOpen(SDL_JoystickID id) const {
    return std::any_of(controllers.begin(), controllers.end(),
                       [id](SDL_GameController* controller) { return InstanceId(controller) == id; });
  }

  // SDL reports controllers present at start-up both to the scan in
  // Initialise and as added events, so an open one is skipped.
  void OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex) || IsOpen(SDL_JoystickGetDeviceInstanceID(deviceIndex))) return;
    if (SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex)) controllers.push_back(controller);
  }

  void CloseController(SDL_JoystickID id) {
    const auto found = std::find_if(controllers.begin(), controllers.end(),
                                    [id](SDL_GameController* controller) { return InstanceId(controller) == id; });
    if (found == controllers.end()) return;
    SDL_GameControllerClose(*found);
    controllers.erase(found);
  }

  // The controller numbered `number` from 1; null when there is none.
  SDL_GameController* Controller(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > controllers.size()) return nullptr;
    return controllers[static_cast<std::size_t>(number) - 1];
  }

  bool MouseButtonHeldInWindow() const {
    return window != nullptr &&
           MouseButtonsCount(SDL_GetMouseState(nullptr, nullptr), SDL_GetMouseFocus() == window, focused);
  }

  void ReleaseAll() {
    fonts.Clear();
    for (SDL_GameController* controller : controllers) SDL_GameControllerClose(controller);
    controllers.clear();
    controllersStarted = false;
    if (ttfStarted) TTF_Quit();
    ttfStarted = false;
    CloseWindow();
    if (sdlStarted) SDL_Quit();
    sdlStarted = false;
    lock.Release();
    focused = true;
    minimised = false;
    frameShown = false;
  }
};

SdlKit::SdlKit(Pacing pacing) : impl_(std::make_unique<Impl>(MutableBackBuffer())) { impl_->pacing = pacing; }

SdlKit::~SdlKit() { End(); }

void SdlKit::SetCaption(std::string caption) {
  impl_->caption = std::move(caption);
  if (impl_->window != nullptr) SDL_SetWindowTitle(impl_->window, impl_->caption.c_str());
}

void SdlKit::SetZoom(int zoom) { impl_->zoom = std::clamp(zoom, 1, kMaxZoom); }

void SdlKit::TakePointerInput() { impl_->takesPointer = true; }

std::vector<PointerEvent> SdlKit::TakePointerEvents() { return std::exchange(impl_->pointerEvents, {}); }

void SdlKit::SetSingleInstance(bool single) { impl_->singleInstance = single; }

void SdlKit::WakeOnReadable(int descriptor, std::function<bool()> takeNews) {
  impl_->wakeDescriptors.push_back({descriptor, std::move(takeNews)});
}

void SdlKit::KeepDrawingWhileInactive(bool on) { impl_->keepDrawing = on; }

int SdlKit::Initialise() {
  if (impl_->sdlStarted) return 0;
  if (CanvasKit::Initialise() != 0) return kFailed;
  // Over X this gives a shared-memory surface instead of a GL context.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The kit's own focus tracking pauses the loop; SDL must not also drop
  // controller input while its idea of focus is unset (a window that has
  // not been given focus yet, or a display with no focus at all).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Left to itself, SDL updates controllers in every pump and, to find new
  // ones, makes its own wait wake every few seconds even when none is open;
  // the kit reads them when it pumps or looks for events instead, and its
  // waits wake once a frame only while one is open (see WakeAfterMs).
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  PrepareWindowSystem();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SetLastError(std::string("cannot start SDL: ") + SDL_GetError());
    impl_->ReleaseAll();
    return kFailed;
  }
  impl_->sdlStarted = true;
  if (!ShowsAWindow()) {
    SetLastError(NoDisplay());
    impl_->ReleaseAll();
    return kFailed;
  }
  // Taken only once there is a display, so that a start that cannot show
  // anything never stands in the way of one that can.
  if (impl_->singleInstance) {
    std::string error;
    const std::string lockPlace = UserLockPlace(error);
    if (lockPlace.empty() || !impl_->lock.Acquire(lockPlace, error)) {
      SetLastError(error);
      impl_->ReleaseAll();
      return kFailed;
    }
  }
  StopTakingText();
  impl_->window =
      SDL_CreateWindow(impl_->caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       BackBuffer().Width() * impl_->zoom, BackBuffer().Height() * impl_->zoom, SDL_WINDOW_SHOWN);
  if (impl_->window == nullptr) {
    SetLastError(std::string("cannot open the window: ") + SDL_GetError());
    impl_->ReleaseAll();
    return kFailed;
  }
  if (TTF_Init() != 0) {
    SetLastError(std::string("cannot start the font renderer: ") + TTF_GetError());
    impl_->ReleaseAll();
    return kFailed;
  }
  impl_->ttfStarted = true;
  impl_->DrawIntoSurface(SDL_GetWindowSurface(impl_->window));
  impl_->pacer.Start(DisplayRefreshRate(impl_->window));
  return 0;
}

void SdlKit::End() {
  impl_->ReleaseAll();
  CanvasKit::End();
}

int SdlKit::PumpMessages() {
  impl_->wokenInPump = false;
  impl_->HandlePendingEvents();
  if (!impl_->keepDrawing) impl_->wokenInPump = impl_->SleepWhilePaused();
  return impl_->window != nullptr ? 0 : kFailed;
}

bool SdlKit::IsKeyHeld(int keyCode) {
  const SDL_Scancode scancode = ScancodeFromSetOne(keyCode);
  return scancode != SDL_SCANCODE_UNKNOWN && SDL_GetKeyboardState(nullptr)[scancode] != 0;
}

void SdlKit::PresentFrame() {
  if (impl_->window == nullptr) return;
  if (impl_->pacing == Pacing::Display) impl_->pacer.WaitForNextFrame();
  impl_->Present();
  impl_->frameShown = true;
  if (!impl_->controllersStarted) impl_->StartControllers();
}

// Ticks are counted on the pacer's schedule; a pause (no focus) counts none,
// as frames stop then, and the next frame after it starts a new schedule.
std::int64_t SdlKit::WaitForInput() {
  std::int64_t ticks = 0;
  impl_->pacer.Resynchronise();
  if (std::exchange(impl_->wokenInPump, false)) return 0;
  for (;;) {
    impl_->HandlePendingEvents();
    if (impl_->window == nullptr) return kFailed;
    if (impl_->Paused()) {
      ticks += impl_->pacer.SkipPassedTicks();
      const bool woken = impl_->SleepWhilePaused();
      impl_->pacer.Resynchronise();
      if (woken) break;
      continue;
    }
    if (PollPad(kPadKeyboardAndFirstController) != 0 || IsKeyHeld(kKeyEscape) || !impl_->pointerEvents.empty()) break;
    if (WaitForWindowEvents(impl_->window, impl_->WakeAfterMs(kNoTimeout), impl_->wakeDescriptors) ==
        WaitEnd::Descriptor) {
      break;
    }
  }
  return ticks + impl_->pacer.SkipPassedTicks();
}

FontHandle SdlKit::CreateFont(const FontSpec& wanted) {
  std::string error;
  const FontHandle font = impl_->ttfStarted ? impl_->fonts.Create(wanted, error) : kFailed;
  if (font == kFailed) SetLastError(impl_->ttfStarted ? error : "cannot make a font before start-up");
  return font;
}

// Fonts have no outline here, so the edge colour has nothing to colour; all
// text runs left to right.
int SdlKit::DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour /*edgeColour*/,
                     bool /*vertical*/) {
  if (!impl_->fonts.Has(font)) return kFailed;
  if (utf8.empty()) return 0;
  const RunImage* line = impl_->fonts.Render(font, utf8, colour);
  if (line == nullptr) return kFailed;
  MutableBackBuffer().Blit(*line, x, y, true, false);
  return 0;
}

std::uint32_t SdlKit::PollPad(int selector) {
  std::uint32_t bits = 0;
  if (selector & kKeyboardSelector) bits |= KeyboardPadBits(SDL_GetKeyboardState(nullptr));
  if (SDL_GameController* controller = impl_->Controller(selector & kControllerSelectorMask)) {
    bits |= ControllerPadBits(controller);
  }
  return bits;
}

RgbaImage SdlKit::CaptureWindow() const {
  RgbaImage image;
  // The surface drawn into is read as it is: asking SDL for it again could
  // free it under the back buffer.
  SDL_Surface* surface = impl_->drawnSurface;
  if (surface == nullptr && impl_->window != nullptr) surface = SDL_GetWindowSurface(impl_->window);
  if (surface == nullptr || SDL_LockSurface(surface) != 0) return image;
  image.width = surface->w;
  image.height = surface->h;
  image.pixels.resize(static_cast<std::size_t>(surface->w) * surface->h);
  SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_ARGB8888, image.pixels.data(), surface->w * 4);
  SDL_UnlockSurface(surface);
  return image;
}

bool SdlKit::IsAnyInputHeld() {
  int keyCount = 0;
  const Uint8* keys = SDL_GetKeyboardState(&keyCount);
  if (AnyKeyHeld(keys, keyCount) || impl_->MouseButtonHeldInWindow()) return true;
  return std::any_of(impl_->controllers.begin(), impl_->controllers.end(), AnyControllerInputHeld);
}

// Wakes when an event arrives, so a press is seen without polling.
void SdlKit::PauseForInput() { WaitForWindowEvents(impl_->window, impl_->WakeAfterMs(kNoTimeout)); }

}  // namespace sv
