// Win32 console services: text on the standard streams (wide on a console), whether
// standard output is a console (for the names shown there), and for the progress line
// whether standard error is a console, its width, a monotonic clock, and the wiping of the
// line when the console ends the process (the line's state is kept in platform_shared.cpp).
#include "platform.h"
#include "platform_shared.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <io.h>
#include <windows.h>

namespace {

// Whether stdout (0) and stderr (1) are consoles: 0 not asked yet, 1 a console, 2 not.
// Asked once, by whichever thread writes first; the answer is the same for all.
std::atomic<int> stream_is_console[2];

HANDLE handle_of_stream(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(std::FILE* stream) {
    std::atomic<int>& known = stream_is_console[stream == stderr ? 1 : 0];
    int state = known.load(std::memory_order_relaxed);
    if (state == 0) {
        DWORD mode = 0;
        state = GetConsoleMode(handle_of_stream(stream), &mode) ? 1 : 2;
        known.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

// Pieces of at most this many units: older consoles refuse long writes.
constexpr size_t CONSOLE_PIECE = 8192;

bool write_console(HANDLE console, const std::u16string& text) {
    size_t done = 0;
    while (done < text.size()) {
        size_t n = text.size() - done < CONSOLE_PIECE ? text.size() - done : CONSOLE_PIECE;
        // A surrogate pair stays in one piece.
        if (n < text.size() - done && text[done + n - 1] >= 0xD800 && text[done + n - 1] <= 0xDBFF)
            n--;
        DWORD written = 0;
        if (!WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data() + done),
                           static_cast<DWORD>(n), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

// To a file or a pipe the bytes go through the stream (UTF-8, its line ends CR LF). A
// console gets the characters through its wide output, after what the stream holds; it
// shows them whatever its code page. Should that fail, the bytes go through the stream,
// whose error state then tells.
bool platform_write_text(std::FILE* stream, const char* text, size_t len) {
    if (is_console(stream)) {
        std::fflush(stream);
        if (write_console(handle_of_stream(stream), utf16_for_display(text, len))) return true;
    }
    return std::fwrite(text, 1, len, stream) == len;
}

namespace {

bool std_handle_is_console(DWORD which) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

bool platform_stderr_is_terminal() { return std_handle_is_console(STD_ERROR_HANDLE); }

bool platform_stdout_is_terminal() { return std_handle_is_console(STD_OUTPUT_HANDLE); }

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

// The C library keeps the system's code of a failed write beside the errno it maps it to
// (ERROR_NO_DATA, a pipe whose reader has gone, becomes EINVAL): the system's text tells.
void platform_stream_error_text(int errno_code, char* buf, size_t size) {
    if (size == 0) return;
    if (_doserrno != 0) {
        platform_error_text(static_cast<int>(_doserrno), buf, size);
        return;
    }
    const char* text = std::strerror(errno_code);
    copy_text(text, std::strlen(text), buf, size);
}
