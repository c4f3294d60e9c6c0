// Program room. The keys' table as the main form and the usage text read it; see keys.h.
#include "program/keys.h"

#include <cstring>

bool KeyAction(uint16_t code, TKeyAction* action) {
  if (code == 0) return false;
  for (const TKeyInfo& key : kKeys)
    for (uint16_t c : key.Codes)
      if (c == code) {
        *action = key.Action;
        return true;
      }
  return false;
}

std::string KeysUsage() {
  constexpr size_t kColumn = 20;  // where the effects start
  constexpr size_t kWidth = 79;   // the longest line
  std::string out = "Keys:\n";
  for (const TKeyInfo& key : kKeys) {
    std::string line = "  " + std::string(key.Names);
    line.resize(kColumn < line.size() + 2 ? line.size() + 2 : kColumn, ' ');
    const char* word = key.Effect;
    bool first = true;
    while (*word) {
      const char* space = std::strchr(word, ' ');
      const size_t length = space ? static_cast<size_t>(space - word) : std::strlen(word);
      if (!first && line.size() + 1 + length > kWidth) {
        out += line + "\n";
        line.assign(kColumn, ' ');
        first = true;
      }
      if (!first) line += ' ';
      line.append(word, length);
      first = false;
      word += length;
      while (*word == ' ') ++word;
    }
    out += line + "\n";
  }
  return out;
}
