// POSIX terminal services: text on the standard streams, whether standard output is a
// terminal (for the names shown there), and for the progress line whether standard error is
// a terminal, its width, a monotonic clock, and the clearing of the line when a signal ends
// the run (the line's state is kept in platform_shared.cpp).
#include "platform.h"
#include "platform_shared.h"

#include <cstring>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

bool platform_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool platform_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// Taken to hold for every terminal here; where it does not, the caller wipes the line with
// blanks instead.
bool platform_terminal_erases_line() { return true; }

int platform_terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DEFAULT_COLUMNS;
    return size.ws_col;
}

uint64_t platform_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void platform_clear_terminal_line() {
    const char* text = terminal_line_clear_text();
    if (text == nullptr) return;
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// A terminal takes the bytes as they are, like a file.
bool platform_write_text(std::FILE* stream, const char* text, size_t len) {
    return std::fwrite(text, 1, len, stream) == len;
}

void platform_stream_error_text(int errno_code, char* buf, size_t size) {
    if (size == 0) return;
    const char* text = std::strerror(errno_code);
    copy_text(text, std::strlen(text), buf, size);
}
