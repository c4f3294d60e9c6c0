// Program room. The demo's keys in one table: each key's names as a person reads them and what it
// does, in the words the usage text, the manual page (dist/tindrova.6.in) and the README's keys
// table give (a test holds those three to it), and the form's key codes the main form acts on.
// Constant data and pure functions; any thread.
#pragma once
#include <cstdint>
#include <string>

enum class TKeyAction { End, Pause, Mute, FullScreen };

struct TKeyInfo {
  TKeyAction Action;
  const char* Names;   // the key or keys: "Space or P"
  const char* Effect;  // what the key does, lower case, no full stop: "ends the demo"
  // The codes the form hands to FormKeyDown for it (27 for Escape, SDL's key codes, letters lower
  // case), 0 after the last; none where the form layer itself acts on the key (full-screen).
  uint16_t Codes[3];
};

// Every key, in the order the documents list them.
constexpr TKeyInfo kKeys[] = {
    {TKeyAction::End, "Escape", "ends the demo", {27, 0, 0}},
    {TKeyAction::Pause,
     "Space or P",
     "pauses the demo, picture and music together, and goes on from there (the demo still ends "
     "with the music)",
     {' ', 'p', 0}},
    {TKeyAction::Mute, "M", "mutes or unmutes the music (it plays on meanwhile)", {'m', 0, 0}},
    {TKeyAction::FullScreen,
     "Alt+Enter or F11",
     "switches between the window and full-screen at any time",
     {0, 0, 0}},
};

// The action of a key code the form hands over; false for a key the table does not act on.
bool KeyAction(uint16_t code, TKeyAction* action);

// The usage text's paragraph on the keys: "Keys:", then a line for each key (its names, then its
// effect from column 20, wrapped before column 80), each line ending in a newline.
std::string KeysUsage();
