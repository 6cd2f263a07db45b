// POSIX terminal services for the progress line: whether standard error is a terminal,
// its width, a monotonic clock, and the clearing of the line when a signal ends the run.
#include "platform.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DEFAULT_COLUMNS = 80;

// Read by the signal handler, on whichever thread it runs: a lock-free pointer.
std::atomic<const char*> line_clear_text{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads it");

}  // namespace

bool platform_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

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

void platform_terminal_line_shown(const char* clear_text) {
    line_clear_text.store(clear_text, std::memory_order_relaxed);
}

void platform_clear_terminal_line() {
    const char* text = line_clear_text.load(std::memory_order_relaxed);
    if (text == nullptr) return;
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}
