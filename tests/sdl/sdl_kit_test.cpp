// The SDL kit with no display: SDL's offscreen video driver, a private lock
// directory, and an in-process virtual controller for pad input.
#include "platform/sdl/sdl_kit.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "app/title_scene.h"
#include "app/viewer.h"
#include "platform/instance_lock.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/testing/virtual_controller.h"
#include "tests/support/allocation_tracker.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::PadButton;
using testing::VirtualController;

// The wait-for-key primitive is protected; the tests ask it directly.
class ProbeKit : public SdlKit {
 public:
  using SdlKit::IsAnyInputHeld;
};

// Colours sit as 0xRRGGBB in the low 24 bits, and these helpers ignore the top byte. For
// 0xFFFF00FF, Red is 255, Green 0 and Blue 255.
int Red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int Green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int Blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }
bool IsWhite(std::uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF; }
// Full magenta has no green, and blending it towards white raises green. A half-blended edge pixel
// such as 0xFF80FF has green 128 and is no longer counted, so soft glyph edges fall in neither the
// magenta nor the dark count.
bool IsMagentaInk(std::uint32_t pixel) { return Red(pixel) > 200 && Blue(pixel) > 200 && Green(pixel) < 128; }
bool IsDark(std::uint32_t pixel) { return Red(pixel) < 64 && Green(pixel) < 64 && Blue(pixel) < 64; }

// [x1, x2) x [y1, y2)
struct Region {
  // The right and bottom bounds are exclusive: kFirstLine holds x from 100 to 439 and y from 80 to
  // 134.
  int x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

// Where the 42-pixel title lines may put ink, from their top-left corners.
constexpr Region kFirstLine{100, 80, 440, 135};
// Starts at y 140, below the first line's bound of 135, so no pixel can belong to both regions and
// each line's colours can be judged alone.
constexpr Region kSecondLine{100, 140, 630, 195};

// The region is not clipped here, so it must lie within the image.
template <typename Predicate>
int CountIn(const RgbaImage& image, Region region, Predicate predicate) {
  int count = 0;
  for (int y = region.y1; y < region.y2; ++y) {
    for (int x = region.x1; x < region.x2; ++x) count += predicate(image.At(x, y)) ? 1 : 0;
  }
  return count;
}

// Takes a copy, so that later drawing on the canvas does not change an image kept for comparison.
// The canvas rows must follow one another without padding, because width times height pixels are
// copied in one run.
RgbaImage ToImage(const Canvas& canvas) {
  RgbaImage image;
  image.width = canvas.Width();
  image.height = canvas.Height();
  image.pixels.assign(canvas.Pixels(), canvas.Pixels() + static_cast<std::size_t>(canvas.Width()) * canvas.Height());
  return image;
}

// Each test gets its own kit, already started in a window. A fatal failure in SetUp skips the test
// body but still runs TearDown, so End is also called after a start that failed.
class SdlKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit.SetWindowed(true);
    kit.SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
    ASSERT_EQ(kit.Initialise(), 0) << kit.LastError();
  }
  // Some tests have already called End or seen the window close by this point, so End has to
  // accept being called again.
  void TearDown() override { kit.End(); }

  // A white canvas with `text` drawn in black at (10, 10).
  RgbaImage DrawBlackOnWhite(FontHandle font, const char* text) {
    // Filling the whole canvas first removes the text of an earlier call, so one test can draw
    // with several fonts and compare the results.
    kit.FillBox(0, 0, kScreenWidth, kScreenHeight, kit.MakeColour(255, 255, 255), true);
    kit.DrawText(10, 10, text, kit.MakeColour(0, 0, 0), font, 0, false);
    return ToImage(kit.BackBuffer());
  }

  ProbeKit kit;
};

TEST_F(SdlKitTest, TitleFrameShowsBothLinesOnWhiteInTheWindow) {
  ViewerState state;
  state.TitleFont = kit.CreateFont(TitleFontSpec());
  ASSERT_NE(state.TitleFont, kFailed) << kit.LastError();
  kit.ClearScreen();
  RunTitleScene(kit, state);
  kit.PresentFrame();

  const RgbaImage shown = kit.CaptureWindow();
  // The sizes are fatal checks because the loops below use the captured image's coordinates to
  // index the back buffer as well.
  ASSERT_EQ(shown.width, kScreenWidth);
  ASSERT_EQ(shown.height, kScreenHeight);
  int differing = 0;
  for (int y = 0; y < shown.height; ++y) {
    // The mask drops the top byte, so only colour counts: 0xFF123456 against 0x00123456 XORs to
    // 0xFF000000, which masks to 0 and is not a difference.
    for (int x = 0; x < shown.width; ++x) differing += (shown.At(x, y) ^ kit.BackBuffer().At(x, y)) & 0xFFFFFF ? 1 : 0;
  }
  EXPECT_EQ(differing, 0) << "the window must show exactly the back buffer";

  // Each line is checked for its own colour and for the absence of the other's, so swapped colours
  // or swapped positions fail as surely as missing text.
  EXPECT_GT(CountIn(shown, kFirstLine, IsMagentaInk), 1000);
  EXPECT_EQ(CountIn(shown, kFirstLine, IsDark), 0);
  EXPECT_GT(CountIn(shown, kSecondLine, IsDark), 1000);
  EXPECT_EQ(CountIn(shown, kSecondLine, IsMagentaInk), 0);
  int strayInk = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const bool inLine = kFirstLine.Contains(x, y) || kSecondLine.Contains(x, y);
      // Anything short of pure white counts here, so even a faint glyph edge outside the two
      // regions is reported.
      strayInk += !inLine && !IsWhite(shown.At(x, y)) ? 1 : 0;
    }
  }
  EXPECT_EQ(strayInk, 0) << "everything but the two lines is white";
}

TEST_F(SdlKitTest, SteadyTitleFramesAllocateNothing) {
  ViewerState state;
  state.TitleFont = kit.CreateFont(TitleFontSpec());
  ASSERT_NE(state.TitleFont, kFailed) << kit.LastError();
  // One full frame runs before the count is taken, so that work done only on first use, such as
  // filling a cache, is not held against the steady frames.
  RunTitleScene(kit, state);
  kit.PresentFrame();
  kit.PumpMessages();

  const std::size_t before = testing::AllocationCount();
  for (int frame = 0; frame < 3; ++frame) {
    kit.ClearScreen();
    RunTitleScene(kit, state);
    kit.PresentFrame();
    kit.PumpMessages();
  }
  // The loop holds no assertions of its own, so the difference comes only from the four frame
  // calls.
  EXPECT_EQ(testing::AllocationCount(), before);
}

TEST_F(SdlKitTest, FontThatCannotBeMadeIsRefused) {
  for (int size : {0, -5, 100000}) {
    FontSpec wanted = TitleFontSpec();
    wanted.size = size;
    EXPECT_EQ(kit.CreateFont(wanted), kFailed) << "size " << size;
    EXPECT_FALSE(kit.LastError().empty()) << "size " << size;
  }
}

TEST_F(SdlKitTest, TextWithAnInvalidFontDrawsNothing) {
  const FontHandle real = kit.CreateFont(TitleFontSpec());
  ASSERT_NE(real, kFailed) << kit.LastError();
  kit.FillBox(0, 0, kScreenWidth, kScreenHeight, kit.MakeColour(255, 255, 255), true);
  const RgbaImage before = ToImage(kit.BackBuffer());
  // Besides plainly bad values, these are near misses of the real handle: its neighbours on both
  // sides and one that differs by 0x100, which would pass if only the low byte were looked at.
  for (FontHandle font : {kFailed, 0, real + 1, real + 0x100, real - 1, 12345}) {
    EXPECT_EQ(kit.DrawText(100, 80, "Zキーでスタート", kit.MakeColour(0, 0, 0), font, 0, false), kFailed)
        << "font " << font;
  }
  // The return value alone would not show a partial draw, so the whole canvas is compared with its
  // state before the calls.
  EXPECT_EQ(ToImage(kit.BackBuffer()).pixels, before.pixels);
}

TEST_F(SdlKitTest, FontParametersChangeTheGlyphs) {
  FontSpec thin = TitleFontSpec();
  thin.thickness = 1;
  FontSpec heavy = thin;
  heavy.thickness = 9;
  FontSpec italic = thin;
  italic.italic = true;
  const FontHandle thinFont = kit.CreateFont(thin);
  const FontHandle heavyFont = kit.CreateFont(heavy);
  const FontHandle italicFont = kit.CreateFont(italic);
  ASSERT_NE(thinFont, kFailed);
  ASSERT_NE(heavyFont, kFailed);
  ASSERT_NE(italicFont, kFailed);

  // Sums darkness rather than counting pixels: white adds 0, black 255, and a grey edge its share.
  // Red alone is enough because the text is black on white.
  auto ink = [](const RgbaImage& image) {
    long sum = 0;
    for (std::uint32_t pixel : image.pixels) sum += 255 - Red(pixel);
    return sum;
  };
  const RgbaImage upright = DrawBlackOnWhite(thinFont, "Zキーでスタート");
  EXPECT_GT(ink(upright), 0);
  // Heavy strokes must carry over a tenth more ink; multiplying before dividing keeps the integer
  // margin, so 1000 asks for more than 1100.
  EXPECT_GT(ink(DrawBlackOnWhite(heavyFont, "Zキーでスタート")), ink(upright) * 11 / 10);
  // A slant can leave the amount of ink much the same, so italic is compared pixel by pixel
  // instead.
  EXPECT_NE(DrawBlackOnWhite(italicFont, "Zキーでスタート").pixels, upright.pixels);
}

TEST_F(SdlKitTest, ReusedHandleDrawsWithItsNewFont) {
  // Height in rows from the first inked row to the last, both included: ink on rows 12 to 25 gives
  // 14. Rows are visited downwards, so the latest inked row is the bottom. A blank image gives a
  // negative result, not 0.
  auto inkHeight = [](const RgbaImage& image) {
    int top = image.height;
    int bottom = -1;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (!IsWhite(image.At(x, y))) {
          top = std::min(top, y);
          bottom = y;
        }
      }
    }
    return bottom - top + 1;
  };
  FontSpec small = TitleFontSpec();
  small.size = 20;
  const FontHandle font = kit.CreateFont(small);
  ASSERT_NE(font, kFailed);
  const int smallHeight = inkHeight(DrawBlackOnWhite(font, "Z"));

  FontSpec large = small;
  large.size = 60;
  // Naming an existing handle asks for the new font under that same number, so code holding the
  // handle need not be told.
  large.reuse = font;
  ASSERT_EQ(kit.CreateFont(large), font);
  // The size triples from 20 to 60, and asking only for more than double leaves room for rounding
  // in the glyph heights.
  EXPECT_GT(inkHeight(DrawBlackOnWhite(font, "Z")), smallHeight * 2);
}

TEST_F(SdlKitTest, ControllerPresentAtStartIsReadFromTheSecondFrame) {
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();
  // The button is already down before the first pump, so the zero read in the first frame comes
  // from the frame rule and not from an idle controller.
  controller.SetButton(PadButton::A, true);
  ASSERT_EQ(kit.PumpMessages(), 0);
  EXPECT_EQ(kit.PollPad(kPadKeyboardAndFirstController), 0u) << "the first frame reads the keyboard only";
  // Presenting is what ends the first frame; the pump after it lets the next poll see the
  // controller.
  kit.PresentFrame();
  ASSERT_EQ(kit.PumpMessages(), 0);
  EXPECT_EQ(kit.PollPad(kPadKeyboardAndFirstController), kPadButton1);
}

TEST_F(SdlKitTest, ControllerMapsToPadBitsAndCountsAsInput) {
  // Gets past the first frame, in which controllers are not read.
  kit.PresentFrame();
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();

  struct Case {
    const char* name;
    bool buttonA;
    bool buttonB;
    int stickX;
    int stickY;
    std::uint32_t pad;
  };
  const Case cases[] = {
      {"centred", false, false, 0, 0, 0},
      {"button A", true, false, 0, 0, kPadButton1},
      {"button B: no pad bit", false, true, 0, 0, 0},
      {"stick left", false, false, -20000, 0, kPadLeft},
      {"stick right", false, false, 20000, 0, kPadRight},
      {"stick hard right with A", true, false, 32767, 0, kPadRight | kPadButton1},
      {"stick slightly left, inside the dead zone", false, false, -6000, 0, 0},
      {"stick slightly right, inside the dead zone", false, false, 6000, 0, 0},
      {"stick down: no pad bit", false, false, 0, 20000, 0},
  };
  for (const Case& c : cases) {
    controller.SetButton(PadButton::A, c.buttonA);
    controller.SetButton(PadButton::B, c.buttonB);
    controller.SetLeftStick(c.stickX, c.stickY);
    // A change to the virtual controller is pumped before it is polled, in the order a frame uses.
    ASSERT_EQ(kit.PumpMessages(), 0);
    EXPECT_EQ(kit.PollPad(kPadKeyboardAndFirstController), c.pad) << c.name;
    // The selector decides the source: 1 is the first controller alone, 0x1000 the keyboard alone
    // and 2 the second controller. No key is held, so the combined selector above must give the
    // same bits as 1.
    EXPECT_EQ(kit.PollPad(1), c.pad) << c.name;
    EXPECT_EQ(kit.PollPad(0x1000), 0u) << c.name << ": the keyboard alone";
    EXPECT_EQ(kit.PollPad(2), 0u) << c.name << ": there is no second controller";
  }
}

// The Escape wait's input from a controller: any of its buttons, or the left
// stick pushed past the dead zone in any direction.
TEST_F(SdlKitTest, EscapeWaitTakesAnyControllerButtonOrTheStickOffCentre) {
  kit.PresentFrame();
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();
  // The loop index is also SDL's button number, so buttons with no pad bit, such as B, are tried
  // too.
  for (int button = 0; button < VirtualController::ButtonCount(); ++button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    controller.SetButton(button, true);
    ASSERT_EQ(kit.PumpMessages(), 0);
    EXPECT_TRUE(kit.IsAnyInputHeld()) << "button " << name;
    // Released before the next turn, so that each button is judged alone and none is left held for
    // the stick cases.
    controller.SetButton(button, false);
    ASSERT_EQ(kit.PumpMessages(), 0);
    EXPECT_FALSE(kit.IsAnyInputHeld()) << "button " << name << " released";
  }

  struct Stick {
    const char* name;
    int x;
    int y;
    bool input;
  };
  // The dead zone includes its edge: a deflection of exactly kStickDeadZone is still rest, and one
  // more is input. Unlike the pad bits, vertical movement counts here.
  const Stick sticks[] = {
      {"centred", 0, 0, false},
      {"left", -20000, 0, true},
      {"right", 20000, 0, true},
      {"up", 0, -20000, true},
      {"down", 0, 20000, true},
      {"right at the dead zone's edge", kStickDeadZone, 0, false},
      {"right just past it", kStickDeadZone + 1, 0, true},
      {"left just past it", -kStickDeadZone - 1, 0, true},
      {"up at the dead zone's edge", 0, -kStickDeadZone, false},
      {"down just past it", 0, kStickDeadZone + 1, true},
      {"a little off centre both ways", 6000, -6000, false},
  };
  for (const Stick& c : sticks) {
    controller.SetLeftStick(c.x, c.y);
    ASSERT_EQ(kit.PumpMessages(), 0);
    EXPECT_EQ(kit.IsAnyInputHeld(), c.input) << "stick " << c.name;
  }
}

// Every key ends the Escape wait except the keys that only switch a mode:
// Caps Lock, and the kana and kanji keys of a Japanese keyboard.
TEST(EscapeWaitInput, EveryKeyButCapsLockKanaAndKanjiCounts) {
  const std::set<int> modeKeys = {SDL_SCANCODE_CAPSLOCK,
                                  SDL_SCANCODE_INTERNATIONAL2,  // katakana/hiragana
                                  SDL_SCANCODE_LANG3,           // katakana
                                  SDL_SCANCODE_LANG4,           // hiragana
                                  SDL_SCANCODE_LANG5};          // zenkaku/hankaku (kanji)
  // Starts at A because SDL's lower scancodes stand for no key. The array is cleared on each turn,
  // so exactly one key is down.
  for (int scancode = SDL_SCANCODE_A; scancode < SDL_NUM_SCANCODES; ++scancode) {
    std::array<Uint8, SDL_NUM_SCANCODES> keys{};
    keys[scancode] = 1;
    EXPECT_EQ(AnyKeyHeld(keys.data(), SDL_NUM_SCANCODES), !modeKeys.contains(scancode))
        << "scancode " << scancode << " " << SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  }

  std::array<Uint8, SDL_NUM_SCANCODES> keys{};
  EXPECT_FALSE(AnyKeyHeld(keys.data(), SDL_NUM_SCANCODES)) << "nothing held";
  for (const int key : modeKeys) keys[key] = 1;
  EXPECT_FALSE(AnyKeyHeld(keys.data(), SDL_NUM_SCANCODES)) << "all the mode keys at once";
  // A held mode key must be passed over, not end the search or hide an ordinary key held with it.
  keys[SDL_SCANCODE_X] = 1;
  EXPECT_TRUE(AnyKeyHeld(keys.data(), SDL_NUM_SCANCODES)) << "X with them";
}

// A mouse button ends the Escape wait only over the window while it is
// active.
TEST(EscapeWaitInput, MouseButtonCountsOnlyInTheActiveWindow) {
  struct Case {
    const char* name;
    Uint32 buttons;
    bool pointerInWindow;
    bool windowActive;
    bool input;
  };
  const Case cases[] = {
      {"left button in the active window", SDL_BUTTON_LMASK, true, true, true},
      {"right button in the active window", SDL_BUTTON_RMASK, true, true, true},
      {"middle button in the active window", SDL_BUTTON_MMASK, true, true, true},
      {"side button in the active window", SDL_BUTTON_X1MASK, true, true, true},
      {"no button in the active window", 0, true, true, false},
      {"left button outside the window", SDL_BUTTON_LMASK, false, true, false},
      {"left button in the window, inactive", SDL_BUTTON_LMASK, true, false, false},
      {"left button outside an inactive window", SDL_BUTTON_LMASK, false, false, false},
  };
  for (const Case& c : cases) {
    // All three conditions are needed together; the cases take away the button, the pointer and
    // the active window in turn.
    EXPECT_EQ(MouseButtonsCount(c.buttons, c.pointerInWindow, c.windowActive), c.input) << c.name;
  }
}

TEST_F(SdlKitTest, ControllerPluggedInAfterAnUnpluggedOneIsTheFirst) {
  kit.PresentFrame();
  {
    // The inner scope ends this controller's life, which unplugs it after the kit has seen it
    // attached.
    VirtualController unplugged;
    ASSERT_TRUE(unplugged.Attached()) << unplugged.Error();
    ASSERT_EQ(kit.PumpMessages(), 0);
  }
  // Lets the kit take in the removal before the replacement arrives.
  ASSERT_EQ(kit.PumpMessages(), 0);
  VirtualController replacement;
  ASSERT_TRUE(replacement.Attached()) << replacement.Error();
  replacement.SetButton(PadButton::A, true);
  ASSERT_EQ(kit.PumpMessages(), 0);
  EXPECT_EQ(kit.PollPad(kPadKeyboardAndFirstController), kPadButton1);
  EXPECT_EQ(kit.PollPad(2), 0u) << "the unplugged one is gone, not second";
}

// Closes the window after a while from SDL's timer thread, so that a wait
// that overlooks held input ends with the window instead of at the test's
// timeout.
class CloseWindowLater {
 public:
  // SDL_AddTimer returns 0 on failure, which Armed reports; without that check a test could wait
  // with no guard at all.
  explicit CloseWindowLater(Uint32 ms) : id_(SDL_AddTimer(ms, &CloseWindowLater::Close, nullptr)) {}
  // Cancels a timer still pending, so its quit event cannot land in a later test.
  ~CloseWindowLater() { SDL_RemoveTimer(id_); }
  bool Armed() const { return id_ != 0; }

 private:
  // Runs on SDL's timer thread, so it only pushes an event, which SDL allows from other threads.
  // Returning 0 stops the timer from repeating.
  static Uint32 Close(Uint32 /*interval*/, void* /*unused*/) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return 0;
  }
  SDL_TimerID id_;
};

// Nothing but the held input can end these waits before the guard closes
// the window; how many display ticks they span depends on the machine's
// load, so only a return with the window still open counts.
TEST_F(SdlKitTest, WaitForInputReturnsAtOnceWhileAPadInputIsHeld) {
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();
  kit.PresentFrame();
  controller.SetButton(PadButton::A, true);
  ASSERT_EQ(kit.PumpMessages(), 0);
  const CloseWindowLater guard(5000);
  ASSERT_TRUE(guard.Armed()) << SDL_GetError();
  // The wait reports a closed window as kFailed, so any other result means the held input ended
  // it.
  EXPECT_NE(kit.WaitForInput(), kFailed) << "the button held";
  controller.SetButton(PadButton::A, false);
  // There is no pump between this change and the wait, so the wait itself has to pick up the new
  // stick position.
  controller.SetLeftStick(-20000, 0);
  EXPECT_NE(kit.WaitForInput(), kFailed) << "the stick pushed left";
}

TEST_F(SdlKitTest, WaitForInputCountsTheDisplayTicksItSleptThrough) {
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();
  kit.PresentFrame();
  ASSERT_EQ(kit.PumpMessages(), 0);
  // A second frame, so the wait is measured from a fresh presentation and not from the first
  // frame.
  kit.PresentFrame();
  ASSERT_EQ(kit.PumpMessages(), 0);
  // Pressed 200 ms after the last frame was shown: at 60 frames a second,
  // at least 11 ticks have passed by then.
  std::thread presser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    controller.SetButton(PadButton::A, true);
  });
  const std::int64_t ticks = kit.WaitForInput();
  presser.join();
  // 200 ms at 60 ticks a second is 12 ticks; one is given up for where in a tick the last frame
  // fell.
  EXPECT_GE(ticks, 11);
  // No pump comes first: the wait must leave the pad state current for the frame that follows it.
  EXPECT_EQ(kit.PollPad(kPadKeyboardAndFirstController), kPadButton1);
}

// The window a test's kit opened: the only one.
SDL_Window* KitWindow() {
  // Window ids are small positive numbers, so they are tried upwards until one resolves. The bound
  // ends the search, with null, when no window is open.
  for (Uint32 id = 1; id < 10000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  }
  return nullptr;
}

// Only queues the notice and leaves the window's real state alone, so the kit must react to the
// event itself. SDL copies the event, and the push may come from another thread.
void SendWindowEvent(SDL_Window* window, SDL_WindowEventID what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = SDL_GetWindowID(window);
  event.window.event = static_cast<Uint8>(what);
  SDL_PushEvent(&event);
}

struct Pause {
  const char* name;
  SDL_WindowEventID start;
  SDL_WindowEventID end;
};

// Each start is paired with the event that undoes it.
const Pause kPauses[] = {
    {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
    {"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
};

// Without the focus, or minimised, the pump holds the frame loop until the
// window is usable again: no frame is drawn meanwhile.
TEST_F(SdlKitTest, PumpHoldsTheLoopWhileTheWindowIsInactive) {
  SDL_Window* window = KitWindow();
  ASSERT_NE(window, nullptr);
  kit.PresentFrame();
  for (const Pause& pause : kPauses) {
    // Queued before the pump is called, so the pump meets the pause at once and has to block
    // inside that call.
    SendWindowEvent(window, pause.start);
    std::atomic<bool> ended{false};
    std::thread user([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Set before the ending event is sent, so a pump that returns because of that event is
      // certain to find it true.
      ended = true;
      SendWindowEvent(window, pause.end);
    });
    EXPECT_EQ(kit.PumpMessages(), 0) << pause.name;
    EXPECT_TRUE(ended) << pause.name << ": the pump returned while the window was inactive";
    user.join();
  }
}

// The idle wait counts the display ticks it slept through as frames, but
// not those of a pause: frames stop then, and go on afterwards from the
// next one.
TEST_F(SdlKitTest, WaitForInputCountsNoTicksWhileTheWindowIsInactive) {
  SDL_Window* window = KitWindow();
  ASSERT_NE(window, nullptr);
  VirtualController controller;
  ASSERT_TRUE(controller.Attached()) << controller.Error();
  kit.PresentFrame();
  ASSERT_EQ(kit.PumpMessages(), 0);
  for (const Pause& pause : kPauses) {
    // A new frame on each turn restarts the tick count, so time spent on the previous pause is not
    // included.
    kit.PresentFrame();
    ASSERT_EQ(kit.PumpMessages(), 0);
    SendWindowEvent(window, pause.start);
    // A pause of 300 ms is 18 ticks at 60 frames a second.
    std::thread user([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Pressed before the window becomes usable again, so the wait has its input as soon as it
      // resumes.
      controller.SetButton(PadButton::A, true);
      SendWindowEvent(window, pause.end);
    });
    const std::int64_t ticks = kit.WaitForInput();
    user.join();
    // Counting the pause would give about 18, so under 10 tells the two apart and still leaves
    // room for slow scheduling.
    EXPECT_LT(ticks, 10) << pause.name;
    // Released for the next turn; a button still held would end the next wait by itself.
    controller.SetButton(PadButton::A, false);
    ASSERT_EQ(kit.PumpMessages(), 0);
  }
}

TEST_F(SdlKitTest, WaitForInputEndsWhenTheWindowCloses) {
  kit.PresentFrame();
  ASSERT_EQ(kit.PumpMessages(), 0);
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  EXPECT_EQ(kit.WaitForInput(), kFailed);
  closer.join();
  // The wait has already consumed the quit event, so the pump must remember the closure.
  EXPECT_EQ(kit.PumpMessages(), kFailed);
}

// With text input active, an input method could take key presses to compose text before the
// program sees them.
TEST_F(SdlKitTest, TakesNoTextSoNoInputMethodKeepsTheKeys) { EXPECT_FALSE(SDL_IsTextInputActive()); }

TEST_F(SdlKitTest, QuitClosesTheWindowForGood) {
  // SIGTERM is how SDL hears a quit without a window manager.
  std::raise(SIGTERM);
  EXPECT_EQ(kit.PumpMessages(), kFailed);
  // Asked twice because the end must persist after its event has been consumed.
  EXPECT_EQ(kit.PumpMessages(), kFailed);
  EXPECT_EQ(kit.CaptureWindow().pixels.size(), 0u) << "the window is gone";
  // Presenting after the window has closed must do no harm, since a caller may finish its frame
  // before it notices the end.
  kit.PresentFrame();
  kit.WaitForKey();  // returns at once: the pump reports the end
}

TEST_F(SdlKitTest, SecondKitIsRefusedWhileTheFirstRuns) {
  SdlKit second;
  EXPECT_EQ(second.Initialise(), kFailed);
  EXPECT_EQ(second.LastError(), kAlreadyRunning);
  // Ending the first kit gives up its claim, and the same second object can then start despite its
  // earlier refusal.
  kit.End();
  EXPECT_EQ(second.Initialise(), 0) << second.LastError();
  second.End();
}

// Does not use the fixture, whose running kit would itself get in the way of these starts.
TEST(SdlKitStartup, FailedStartReleasesWhatItTook) {
  // Copied into a string because changing the variable can invalidate the pointer getenv returned.
  // The variable must be set when the test runs, as a string cannot be built from null.
  const std::string driver = getenv("SDL_VIDEODRIVER");
  testing::SetEnvironment("SDL_VIDEODRIVER", "no-such-driver");
  SdlKit failing;
  EXPECT_EQ(failing.Initialise(), kFailed);
  // Searching backwards from position 0 can match only at the start, so this checks the message's
  // prefix.
  EXPECT_EQ(failing.LastError().rfind("cannot start SDL: ", 0), 0u) << failing.LastError();
  testing::SetEnvironment("SDL_VIDEODRIVER", driver);

  SdlKit next;
  // The failed kit is still alive here, so its claim must have been released by the failed
  // Initialise and not by its destructor.
  EXPECT_EQ(next.Initialise(), 0) << next.LastError();
  next.End();
}

}  // namespace
}  // namespace sv
