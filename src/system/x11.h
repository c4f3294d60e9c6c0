// System room. What the program asks the X server for directly, where SDL leaves it out: the
// window's placement left to the window manager, full-screen where no window manager acts on SDL's
// request, whether the server can render with a GPU at all, why a display cannot be opened, and a
// lost connection said in the program's own words. Main thread (the lost connection's words on
// whichever thread sees the loss). Every call does nothing and answers false (or "") on other
// window systems and in builds without Xlib.
#pragma once
#include <string>

struct SDL_Window;
struct SDL_Rect;

// Takes away the "user-specified position" mark SDL puts on a new X11 window, so that the
// window manager places it. False when the window is not an X11 one.
bool X11LetWindowManagerPlace(SDL_Window* window);

// When no window manager runs on the window's X server (nobody acts on SDL's full-screen
// request), moves and resizes the window to `to` itself, raised when `raise`; then lets SDL learn
// the new size. False when a window manager runs or the window is not an X11 one.
bool X11PlaceWithoutWindowManager(SDL_Window* window, const SDL_Rect& to, bool raise);

// True when the window is on an X server without the direct-rendering extensions (DRI2, DRI3),
// such as Xvfb: OpenGL there would be Mesa's CPU rasteriser. Costs one round trip.
bool X11LacksDirectRendering(SDL_Window* window);

// True when the window's X server is Xwayland (it announces the XWAYLAND extension), whose
// display modes are faked by scaling.
bool X11IsXwayland(SDL_Window* window);

// The window's place and size on its screen as the X server has them now (after the window
// manager's moves), in *rect. False when the window is not an X11 one.
bool X11WindowPlace(SDL_Window* window, SDL_Rect* rect);

// The colour depth of the screen the window is on, as the X server counts it (24 for the usual
// 32-bit pixels, 30 for ten bits a channel, 8 for a palette); 0 when the window is not an X11 one.
// SDL names no pixel format for some depths (30) and so reports no bits at all.
int X11ScreenDepth(SDL_Window* window);

// Why the X server DISPLAY names cannot be reached, in words ("cannot connect to the X server
// :1: Too many open files"); "" when DISPLAY is not set or the server answers. SDL says nothing
// of the cause when its X11 driver cannot connect.
std::string X11ConnectionFailure();

// From now on, a lost X connection prints one `tindrova:` line naming the display, runs
// `lastWords` (may be null; it must not touch the window system) and exits with code 1. Set up
// once the display is open.
void WatchDisplayConnection(void (*lastWords)());
