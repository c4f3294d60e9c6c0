// System room, Windows builds only: UTF-8 to and from the UTF-16 of the Windows API. Any thread.
#pragma once
#include <string>

// Converts UTF-8 to UTF-16 (an invalid byte becomes U+FFFD).
std::wstring Utf8ToWide(const std::string& text);
// Converts UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD).
std::string WideToUtf8(const std::wstring& text);
