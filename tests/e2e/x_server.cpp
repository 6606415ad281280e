/*
 * Starts an Xvfb process and works on its windows from outside, as a user or a window manager
 * would, over one Xlib connection. The constructor learns the display number through a pipe and
 * then opens display_, which the methods share. X errors are swallowed, so a window that has gone
 * shows as a failed call, which the queries turn into an empty result. Requests that change
 * something are followed by a Sync; where the effect may come later, the method also polls until
 * it is there or kMapTimeout has passed.
 */
#include "tests/e2e/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {

namespace {

// Applied twice, to the wait for the display number and again to connecting, so a start can take
// up to 20 seconds before it fails.
constexpr milliseconds kStartTimeout{10000};
constexpr milliseconds kMapTimeout{5000};
constexpr milliseconds kPollInterval{10};
constexpr int kOtherWindowSize = 10;

// Requests on a window that has just gone away (or is not mapped yet) fail
// with an X error; the default handler would end the test binary.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xvfb writes its display number to the -displayfd pipe once it accepts
// connections.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(kPollInterval.count())) <= 0) continue;
    char c = 0;
    // End of file means that Xvfb closed the pipe or ended without a full line, so waiting out the
    // deadline would be pointless.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  throw std::runtime_error("Xvfb did not report a display number");
}

int ShiftOf(unsigned long mask) { return std::countr_zero(mask); }

std::uint32_t ToArgb(unsigned long pixel, const XImage& image) {
  const auto channel = [&](unsigned long mask) {
    // The shift brings the channel down to the lowest byte: pixel 0x123456 with red mask 0xFF0000
    // is shifted by 16 and gives 0x12. The mask must not be zero, as it would have no lowest bit.
    return static_cast<std::uint32_t>((pixel & mask) >> ShiftOf(mask)) & 0xFF;
  };
  return 0xFF000000u | channel(image.red_mask) << 16 | channel(image.green_mask) << 8 | channel(image.blue_mask);
}

// XGetPixel costs a call per pixel; the 32-bit layout that Xvfb uses at
// depth 24 is read directly.
unsigned long PixelAt(XImage& image, int x, int y) {
  if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst) return XGetPixel(&image, x, y);
  // Rows may be padded, so a row's start comes from bytes_per_line and not from the width times 4.
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data) +
                      static_cast<std::ptrdiff_t>(y) * image.bytes_per_line + 4 * x;
  // Lowest byte first: 56 34 12 00 in hex becomes 0x00123456. The top byte is widened before its
  // shift, as in an int it could reach the sign bit.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned long>(bytes[3]) << 24;
}

bool Overlaps(const WindowRect& a, const WindowRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

XServer::XServer(const std::string& logPath, const std::string& screen) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
  // Kept off fd 3, where the child gets it: dup2 onto itself would leave
  // close-on-exec set.
  const int writeEnd = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
  close(pipeFds[1]);
  LaunchOptions options;
  // The 3 after -displayfd is the descriptor under which the child gets the pipe. With -noreset
  // the server does not reset itself when its last client leaves.
  options.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  options.stderrPath = logPath;
  options.inheritedFd = writeEnd;
  try {
    xvfb_ = std::make_unique<ChildProcess>(options);
    // With this copy closed only the child holds the write end, so ReadDisplayNumber sees end of
    // file if Xvfb dies early.
    close(writeEnd);
    name_ = ":" + ReadDisplayNumber(pipeFds[0]);
  } catch (...) {
    close(pipeFds[0]);
    throw;
  }
  close(pipeFds[0]);

  // The handler holds for the whole process, so other connections in the test binary lose the
  // default one too.
  XSetErrorHandler(IgnoreXError);
  const auto deadline = Clock::now() + kStartTimeout;
  while (display_ == nullptr && Clock::now() < deadline) {
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) std::this_thread::sleep_for(kPollInterval);
  }
  if (display_ == nullptr) throw std::runtime_error("cannot connect to Xvfb on " + name_);
}

XServer::~XServer() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// Waits until the server has handled everything sent so far. False keeps the events that arrived
// in the queue, where MapsCounted looks for them.
void XServer::Sync() { XSync(display_, False); }

std::vector<WindowId> XServer::WindowsOf(pid_t pid) {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<WindowId> found;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success ||
        data == nullptr) {
      continue;
    }
    // Xlib hands over format 32 items as unsigned longs, even where a long has 64 bits, so the
    // value must be read as one.
    if (format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      found.push_back(children[i]);
    }
    XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The server lists windows from the bottom of the stack up, so of several viewable ones this is
// the lowest.
std::optional<WindowId> XServer::ViewableWindowOf(pid_t pid) {
  for (const WindowId window : WindowsOf(pid)) {
    if (IsMapped(window)) return window;
  }
  return std::nullopt;
}

bool XServer::IsMapped(WindowId window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

void XServer::CountMaps() {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  Sync();
}

// A running total since CountMaps, which must come first, as earlier maps send no event here. The
// Sync brings in events still on their way. Windows mapped through this connection count too.
int XServer::MapsCounted() {
  Sync();
  XEvent event;
  while (XCheckTypedWindowEvent(display_, DefaultRootWindow(display_), MapNotify, &event)) ++mapsCounted_;
  return mapsCounted_;
}

WindowRect XServer::Geometry(WindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  Window child = 0;
  WindowRect rect{0, 0, attributes.width, attributes.height};
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &rect.x, &rect.y, &child);
  return rect;
}

std::optional<sv::RgbaImage> XServer::Capture(WindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  // The window may have gone since the check above, or lie partly off the screen, which the server
  // refuses to read.
  if (image == nullptr) return std::nullopt;
  sv::RgbaImage shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.pixels.reserve(static_cast<std::size_t>(shot.width) * shot.height);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(ToArgb(PixelAt(*image, x, y), *image));
  }
  XDestroyImage(image);
  return shot;
}

std::string XServer::Caption(WindowId window) {
  char* name = nullptr;
  if (!XFetchName(display_, window, &name) || name == nullptr) return {};
  std::string caption = name;
  XFree(name);
  return caption;
}

// The server refuses the focus to a window that is not viewable, and that error is ignored, so
// callers confirm the change with FocusedWindow.
void XServer::Focus(WindowId window) {
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  Sync();
}

WindowId XServer::FocusedWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void XServer::SendDeleteWindow(WindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // No event mask: the event goes to the client that made the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  Sync();
}

// Does itself what a window manager does to iconify a window. The properties are set before the
// unmap, so the program can already read them when it hears that its window is gone from the
// screen.
void XServer::Minimise(WindowId window) {
  Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hidden), 1);
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  // Format 32 data is passed as longs whatever their size; the second value names the icon window,
  // here none.
  long iconic[2] = {IconicState, 0};
  XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(iconic), 2);
  XUnmapWindow(display_, window);
  Sync();
}

void XServer::Restore(WindowId window) {
  XDeleteProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False));
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  long normal[2] = {NormalState, 0};
  XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(normal), 2);
  XMapWindow(display_, window);
  Sync();
  // Gives up silently at the deadline, so a caller that needs the window on screen has to check.
  const auto deadline = Clock::now() + kMapTimeout;
  while (!IsMapped(window) && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
}

void XServer::Move(WindowId window, int x, int y) {
  XMoveWindow(display_, window, x, y);
  Sync();
  const auto deadline = Clock::now() + kMapTimeout;
  while (Geometry(window).y != y && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
}

WindowId XServer::CreateOtherWindow(const WindowRect& avoid) {
  const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
  const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
  WindowRect place{0, 0, kOtherWindowSize, kOtherWindowSize};
  // Takes the first corner clear of `avoid`. On a screen 1280 wide with a 640x480 window at 0,0,
  // the top left corner overlaps and the top right one, at 1270,0, is taken. If all four overlap,
  // the last one is used.
  for (const auto& corner :
       {WindowRect{0, 0}, WindowRect{screenWidth - kOtherWindowSize, 0}, WindowRect{0, screenHeight - kOtherWindowSize},
        WindowRect{screenWidth - kOtherWindowSize, screenHeight - kOtherWindowSize}}) {
    place.x = corner.x;
    place.y = corner.y;
    if (!Overlaps(place, avoid)) break;
  }
  return MapOwnWindow(place);
}

WindowId XServer::MapOwnWindow(const WindowRect& place) {
  const Window root = DefaultRootWindow(display_);
  const Window window = XCreateSimpleWindow(display_, root, place.x, place.y, place.width, place.height, 0,
                                            BlackPixel(display_, 0), WhitePixel(display_, 0));
  XMapWindow(display_, window);
  Sync();
  const auto deadline = Clock::now() + kMapTimeout;
  while (!IsMapped(window) && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  if (!IsMapped(window)) throw std::runtime_error("the test's own window did not map");
  return window;
}

// A new window goes on top of the others, so this hides what lies under the area until
// DestroyOwnWindow is called or the connection closes.
WindowId XServer::CoverWith(const WindowRect& area) { return MapOwnWindow(area); }

void XServer::DestroyOwnWindow(WindowId window) {
  XDestroyWindow(display_, window);
  Sync();
}

}  // namespace e2e
