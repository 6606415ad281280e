// A game controller that exists only inside this process, so that tests
// can press its buttons and push its stick with no device attached.
#pragma once

#include <string>

namespace sv::testing {

// Buttons in the controller's own order.
enum class PadButton { A = 0, B = 1, X = 2, Y = 3 };

class VirtualController {
 public:
  // Attaches it; needs SDL running (the kit initialised), and must go
  // before the kit ends. The kit opens it at its next message pump.
  VirtualController();
  ~VirtualController();
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  bool Attached() const { return joystick_ != nullptr; }
  const std::string& Error() const { return error_; }

  // The buttons, numbered in SDL's game-controller order (A, B, X, Y, Back,
  // Guide, Start, ...): all but the touchpad, which SDL does not map on a
  // virtual controller.
  static int ButtonCount();

  // Seen by the kit after its next message pump.
  void SetButton(PadButton button, bool pressed);
  void SetButton(int number, bool pressed);
  // -32768 (left/up) .. 32767 (right/down).
  void SetLeftStick(int x, int y);

 private:
  void* joystick_ = nullptr;
  int deviceIndex_ = -1;
  std::string error_;
};

}  // namespace sv::testing
