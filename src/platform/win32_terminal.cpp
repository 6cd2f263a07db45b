// Win32 console services for the progress line: whether standard error is a console that
// acts on the clear-to-end-of-line sequence, its width, a monotonic clock, and the
// clearing of the line when the console ends the process.
#include "platform.h"

#include <atomic>

#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

constexpr int DEFAULT_COLUMNS = 80;

// Read by the console control handler, on a thread of the system's.
std::atomic<bool> line_shown{false};

}  // namespace

// The line is redrawn with a carriage return and ESC [ K. A console that cannot be switched
// to virtual-terminal processing (before Windows 10) would print the sequence as it stands,
// so it shows no line, as a file or a pipe does.
bool platform_stderr_is_terminal() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int platform_terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return DEFAULT_COLUMNS;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : DEFAULT_COLUMNS;
}

uint64_t platform_monotonic_ms() { return GetTickCount64(); }

void platform_terminal_line_shown(bool shown) { line_shown.store(shown, std::memory_order_relaxed); }

void platform_clear_terminal_line() {
    static const char CLEAR[] = "\r\x1b[K";
    if (!line_shown.load(std::memory_order_relaxed)) return;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), CLEAR, sizeof CLEAR - 1, &written, nullptr);
}
