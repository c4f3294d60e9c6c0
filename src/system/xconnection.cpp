// Xlib's fatal I/O error handler, set to the program's own. See xconnection.h.
#include "system/xconnection.h"

#include <unistd.h>

#include <cstdio>

#ifdef TINDROVA_X11
#include <X11/Xlib.h>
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
