// Names as the Win32 files hand them to the system, shared by those files: the core's UTF-8
// name as UTF-16, made absolute and normalised, with the \\?\ prefix (\\?\UNC\ for a share),
// so that no name behaves differently by its length and none is read in a code page.
#pragma once

#include <string>

// What ends a folder in a name here: either slash, or the colon of a drive.
inline constexpr char WIN32_SEPARATORS[] = "\\/:";

// The name as every file call here takes it; false (ERROR_INVALID_NAME) for bytes that are
// no UTF-8 name, or the system's error when it cannot make the name absolute.
bool win32_path(const char* name, std::wstring* path);
// The UTF-16 text as the core's UTF-8, unchanged (unpaired surrogates kept).
std::string win32_utf8(const wchar_t* text, size_t len);
