// POSIX terminal services for the progress line: whether standard error is a terminal,
// its width, and a monotonic clock.
#include "platform.h"

#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DEFAULT_COLUMNS = 80;

}  // namespace

bool platform_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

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
