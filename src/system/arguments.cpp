// System room, POSIX systems. The arguments are the bytes the program was given. See arguments.h.
#include "system/arguments.h"

void TakeProgramArguments(int*, char***) {}
