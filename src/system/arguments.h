// System room. The command line as the program sees it: UTF-8 text whatever the system hands over.
// Main thread, first thing in main.
#pragma once

// Replaces *argc and *argv by the program's arguments in UTF-8: on Windows read again from the
// wide command line (GetCommandLineW), which names every file whatever the code page; on POSIX
// systems, where the arguments are already the bytes the program was given, leaves them as they
// are. The new strings live as long as the process.
void TakeProgramArguments(int* argc, char*** argv);
