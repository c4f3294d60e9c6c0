// System room. The X11 requests SDL leaves out and Xlib's fatal I/O error handler, set to the
// program's own; see x11.h. Main thread. Without TINDROVA_X11 (no Xlib at build time) every call
// answers false.
#include "system/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TINDROVA_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// 0 when `count` more file descriptors can be open at once, else the errno that stopped them.
int SpareDescriptors(int count) {
  int fds[16];
  int opened = 0, cause = 0;
  for (; opened < count && opened < 16; ++opened) {
    fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds[opened] < 0) {
      cause = errno;
      break;
    }
  }
  for (int i = 0; i < opened; ++i) close(fds[i]);
  return cause;
}

// The X11 connection and window behind `window`; false on other window systems.
bool X11Handles(SDL_Window* window, Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// True when a window manager runs on the X server (it names itself on the root window).
bool HasWindowManager(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data && count > 0;
  if (data) XFree(data);
  return found;
}
}  // namespace

bool X11LetWindowManagerPlace(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow)) return false;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return false;
  long supplied = 0;
  const bool ok = XGetWMNormalHints(display, xwindow, hints, &supplied);
  if (ok) {
    hints->flags &= ~(USPosition | PPosition);
    XSetWMNormalHints(display, xwindow, hints);
    XFlush(display);
  }
  XFree(hints);
  return ok;
}

bool X11PlaceWithoutWindowManager(SDL_Window* window, const SDL_Rect& to, bool raise) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow) || HasWindowManager(display)) return false;
  XMoveResizeWindow(display, xwindow, to.x, to.y, static_cast<unsigned>(to.w),
                    static_cast<unsigned>(to.h));
  if (raise) XRaiseWindow(display, xwindow);
  XSync(display, False);
  SDL_PumpEvents();  // SDL learns the new size from the server
  return true;
}

bool X11LacksDirectRendering(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow)) return false;
  int opcode = 0, event = 0, error = 0;
  return !XQueryExtension(display, "DRI3", &opcode, &event, &error) &&
         !XQueryExtension(display, "DRI2", &opcode, &event, &error);
}

bool X11IsXwayland(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  int opcode = 0, event = 0, error = 0;
  return X11Handles(window, &display, &xwindow) &&
         XQueryExtension(display, "XWAYLAND", &opcode, &event, &error);
}

bool X11WindowPlace(SDL_Window* window, SDL_Rect* rect) {
  Display* display = nullptr;
  Window xwindow = 0, child = 0;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  if (!X11Handles(window, &display, &xwindow) ||
      !XGetWindowAttributes(display, xwindow, &attributes) ||
      !XTranslateCoordinates(display, xwindow, attributes.root, 0, 0, &x, &y, &child))
    return false;
  *rect = SDL_Rect{x, y, attributes.width, attributes.height};
  return true;
}

int X11ScreenDepth(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  XWindowAttributes attributes;
  if (!X11Handles(window, &display, &xwindow) ||
      !XGetWindowAttributes(display, xwindow, &attributes) || !attributes.screen)
    return 0;
  return DefaultDepthOfScreen(attributes.screen);
}

std::string X11ConnectionFailure() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "";
  const std::string words = std::string("cannot connect to the X server ") + name;
  // SDL's X11 driver needs a handful of descriptors at once (the connection, the libraries it
  // loads); too few is the cause even where one connection alone would still open.
  if (const int cause = SpareDescriptors(8)) return words + ": " + std::strerror(cause);
  errno = 0;
  if (Display* display = XOpenDisplay(name)) {
    XCloseDisplay(display);
    return "";
  }
  const int cause = errno;
  return cause ? words + ": " + std::strerror(cause) : words;
}
#else
std::string X11ConnectionFailure() { return ""; }
bool X11LetWindowManagerPlace(SDL_Window*) { return false; }
bool X11PlaceWithoutWindowManager(SDL_Window*, const SDL_Rect&, bool) { return false; }
bool X11LacksDirectRendering(SDL_Window*) { return false; }
bool X11IsXwayland(SDL_Window*) { return false; }
int X11ScreenDepth(SDL_Window*) { return 0; }
bool X11WindowPlace(SDL_Window*, SDL_Rect*) { return false; }
#endif

namespace {
// Run after the line is printed when the X connection is lost; written once by
// WatchDisplayConnection on the main thread, read by the handler on the thread that saw the loss.
void (*LastWords)() = nullptr;

#ifdef TINDROVA_X11
// Xlib calls this when the connection fails; it must not return (Xlib would exit with its own
// words), and nothing of the window system may be asked any more.
int ConnectionLost(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  std::fprintf(stderr, "tindrova: lost the connection to the X server%s%s\n",
               name && *name ? " " : "", name ? name : "");
  if (LastWords) LastWords();
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(1);
}
#endif
}  // namespace

void WatchDisplayConnection(void (*lastWords)()) {
  LastWords = lastWords;
#ifdef TINDROVA_X11
  XSetIOErrorHandler(ConnectionLost);
#endif
}
