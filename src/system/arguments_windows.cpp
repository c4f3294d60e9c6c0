// System room, Windows builds only. The arguments from the wide command line, split as the C
// library splits it (CommandLineToArgvW) and turned into UTF-8. See arguments.h. Main thread.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "system/arguments.h"
#include "system/wintext.h"

void TakeProgramArguments(int* argc, char*** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide || count < 1) return;  // the C library's own, then
  // kept for the process's life, as main's own arguments are
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
}
