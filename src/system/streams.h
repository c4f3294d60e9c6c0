// System room. The standard descriptors: closed ones made safe at start, SIGPIPE's one decision,
// and a write that delivers every byte to a descriptor that may be non-blocking (a pipe whose
// reader set it so), waiting until it can take more. Main thread.
#pragma once
#include <cstddef>
#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, socket or
// display connection opened later takes their place, and ignores SIGPIPE (for the demo and the
// offline renderer alike), so that a write to a pipe nobody reads fails with EPIPE and words
// instead of ending the program. Call first thing in main, before anything opens a file.
void SecureStandardStreams();

// True when descriptor `fd` (0, 1 or 2) was closed when the program started (and so now holds
// /dev/null): what is written there reaches nobody.
bool StandardStreamWasClosed(int fd);

// Writes all `size` bytes at `bytes` to `fd`, going on after EINTR and, when the descriptor is
// non-blocking and full (EAGAIN), after waiting in poll until it can take more. False, with the
// system's words (or "nothing written") in *error, when the descriptor takes no more.
bool WriteAll(int fd, const void* bytes, size_t size, std::string* error);
