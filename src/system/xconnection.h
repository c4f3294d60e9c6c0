// System room. The connection to the X server that SDL opens: when the server goes away (killed,
// crashed, the connection broken), the program says so in its own words and leaves at once. Set
// up once the display is open; main thread; does nothing on other window systems.
#pragma once

// From now on, a lost X connection prints one `tindrova:` line naming the display, runs
// `lastWords` (may be null; it must not touch the window system) and exits with code 1.
void WatchDisplayConnection(void (*lastWords)());
