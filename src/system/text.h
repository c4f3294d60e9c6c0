// System room. Text conversion: the program's single-byte Windows-1252 strings (captions, box
// texts) to the UTF-8 the window system wants. Pure; any thread.
#pragma once
#include <string>

// Converts Windows-1252 text to UTF-8 (the five unassigned bytes become U+FFFD).
std::string Cp1252ToUtf8(const std::string& text);
