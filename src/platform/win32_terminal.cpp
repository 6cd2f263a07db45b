// Win32 console services for the progress line: whether standard error is a console, its
// width, a monotonic clock, and the wiping of the line when the console ends the process
// (the line's state is kept in platform_shared.cpp).
#include "platform.h"
#include "platform_shared.h"

#include <cstring>

#include <windows.h>

bool platform_stderr_is_terminal() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode);
}

// Consoles before Windows 10, and those that have not been switched to virtual-terminal
// processing, print ESC [ K as it stands; blanks wipe the line on every console.
bool platform_terminal_erases_line() { return false; }

int platform_terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return DEFAULT_COLUMNS;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : DEFAULT_COLUMNS;
}

uint64_t platform_monotonic_ms() { return GetTickCount64(); }

void platform_clear_terminal_line() {
    const char* text = terminal_line_clear_text();
    if (text == nullptr) return;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}
