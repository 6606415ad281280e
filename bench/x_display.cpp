/*
 * Runs a private Xvfb as a child process and acts on it as an X client. The constructor forks the
 * server, learns its display number through a pipe, and only then connects display_ and the damage
 * watcher by that name. Focus and key calls go through display_, while the window they concern
 * comes from damage_. The destructor undoes this in reverse, ending with the server.
 */
#include "bench/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace sv::bench {

namespace {

constexpr auto kServerStartTimeout = std::chrono::seconds(10);
constexpr int kOwnWindowSize = 20;

// Starts Xvfb, which writes the display number it chose to `fd`.
pid_t StartServer(int fd, int width, int height) {
  const pid_t pid = fork();
  // The parent leaves here with the child's pid, or -1 if fork failed; everything below runs in
  // the child.
  if (pid != 0) return pid;
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string displayFd = std::to_string(fd);
  execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
         screen.c_str(), static_cast<char*>(nullptr));
  // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  _exit(127);
}

// The display number Xvfb writes once it listens; empty if it never does.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = Clock::now() + kServerStartTimeout;
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // The short wait lets the loop recheck the deadline while the server is silent.
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    // End of file means the server exited before finishing its line, so waiting longer is
    // pointless.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

// The programs' windows come and go on their own: a request about one that
// has just gone is no reason to stop.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDisplay::XDisplay(int width, int height) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
  // Only the read end closes on exec; Xvfb must inherit the write end.
  fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  server_ = StartServer(pipeFds[1], width, height);
  // With the parent's copy open, a dead server would never show up as end of file.
  close(pipeFds[1]);
  const std::string number = ReadDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
  // The handler applies to the whole process, replacing Xlib's default, which exits on a protocol
  // error.
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to Xvfb on " + name_);
  damage_ = std::make_unique<e2e::WindowDamage>(name_);
}

XDisplay::~XDisplay() {
  damage_.reset();
  if (display_ != nullptr) XCloseDisplay(display_);
  // A pid of -1 passed to kill would signal every process it may reach.
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

unsigned long XDisplay::PixelAt(int x, int y) {
  XImage* image = XGetImage(display_, damage_->Watched(), x, y, 1, 1, AllPlanes, ZPixmap);
  // A failed capture therefore reads the same as black.
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

void XDisplay::FocusWatchedWindow() {
  if (!HasWindow()) return;
  XSetInputFocus(display_, damage_->Watched(), RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

void XDisplay::FocusOwnWindow() {
  if (ownWindow_ == 0) {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // never drawn, so it adds no damage
    ownWindow_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kOwnWindowSize, kOwnWindowSize, 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    XMapWindow(display_, ownWindow_);
    // A window must be viewable to take the focus, so the mapping is completed first. Later calls
    // reuse the window.
    XSync(display_, False);
  }
  XSetInputFocus(display_, ownWindow_, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

// The key goes to whichever window has the focus, and stays down until a second call with
// `pressed` false.
void XDisplay::SendKey(const char* keysym, bool pressed) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  if (code == 0) throw std::runtime_error(std::string("no key for ") + keysym);
  XTestFakeKeyEvent(display_, code, pressed ? True : False, CurrentTime);
  // Nothing here waits for a reply, so the event could otherwise sit in Xlib's output buffer.
  XFlush(display_);
}

}  // namespace sv::bench
