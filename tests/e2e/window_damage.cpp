#include "tests/e2e/window_damage.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <stdexcept>

namespace e2e {

namespace {

// The longest sleep between looks at `done`.
constexpr long kLongestPollMs = 50;

bool Overlaps(const XRectangle& area, int x, int y, int width, int height) {
  return area.x < x + width && x < area.x + area.width && area.y < y + height && y < area.y + area.height;
}

}  // namespace

WindowDamage::WindowDamage(const std::string& displayName) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to the X server on " + displayName);
  int damageErrorBase = 0;
  if (!XDamageQueryExtension(display_, &damageEventBase_, &damageErrorBase)) {
    XCloseDisplay(display_);
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  // Damage to the root window includes every window drawn on it, so no
  // frame is missed while a new window's damage would still be set up.
  const Window root = DefaultRootWindow(display_);
  damage_ = XDamageCreate(display_, root, XDamageReportRawRectangles);
  // Answers to pings come back to the root window, to whoever watches its
  // substructure.
  XSelectInput(display_, root, SubstructureNotifyMask);
  wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  netWmPing_ = XInternAtom(display_, "_NET_WM_PING", False);
  XSync(display_, False);
}

WindowDamage::~WindowDamage() { XCloseDisplay(display_); }

void WindowDamage::WatchNextWindow(int width, int height) {
  wantedWidth_ = width;
  wantedHeight_ = height;
  window_ = 0;
  frames_ = 0;
  firstFrame_ = lastFrame_ = {};
}

bool WindowDamage::WatchWindow(unsigned long window) {
  // Damage already on its way belongs to before.
  RunUntil(Clock::now());
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  WatchNextWindow(attributes.width, attributes.height);
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &windowX_, &windowY_, &child);
  window_ = window;
  return true;
}

bool WindowDamage::Ping(Clock::time_point deadline) {
  if (window_ == 0) return false;
  const long token = ++pingsSent_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(netWmPing_);
  event.xclient.data.l[1] = token;  // the timestamp field, sent back as it is
  event.xclient.data.l[2] = static_cast<long>(window_);
  // No event mask: the event goes to the client that made the window.
  XSendEvent(display_, window_, False, NoEventMask, &event);
  RunUntil(deadline, [&] { return lastAnswer_ >= token || window_ == 0; });
  return lastAnswer_ >= token;
}

bool WindowDamage::RunUntil(Clock::time_point deadline, const std::function<bool()>& done) {
  XSync(display_, False);
  for (;;) {
    while (XPending(display_) > 0) Handle();
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(std::min<long>(wait, kLongestPollMs)));
  }
}

void WindowDamage::Handle() {
  XEvent event;
  XNextEvent(display_, &event);
  if (event.type == CreateNotify) {
    const XCreateWindowEvent& created = event.xcreatewindow;
    if (window_ == 0 && created.parent == DefaultRootWindow(display_) && created.width == wantedWidth_ &&
        created.height == wantedHeight_) {
      window_ = created.window;
      windowX_ = created.x;
      windowY_ = created.y;
    }
  } else if (event.type == ConfigureNotify && event.xconfigure.window == window_) {
    windowX_ = event.xconfigure.x;
    windowY_ = event.xconfigure.y;
  } else if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
    window_ = 0;
  } else if (event.type == ClientMessage && event.xclient.message_type == wmProtocols_ &&
             static_cast<unsigned long>(event.xclient.data.l[0]) == netWmPing_) {
    lastAnswer_ = std::max(lastAnswer_, event.xclient.data.l[1]);
  } else if (event.type == damageEventBase_ + XDamageNotify) {
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    // One update arrives as one or more rectangles; the last says no more.
    if (window_ == 0 || damage.more || !Overlaps(damage.area, windowX_, windowY_, wantedWidth_, wantedHeight_)) {
      return;
    }
    lastFrame_ = Clock::now();
    if (frames_++ == 0) firstFrame_ = lastFrame_;
  }
}

}  // namespace e2e
