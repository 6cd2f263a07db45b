// Entry point: the process is made safe to run in, then the whole run is the driver's.
#include "../platform/platform.h"
#include "driver.h"

#ifdef _WIN32
// Windows: the UTF-16 command line (built with -municode), so that no argument passes
// through a code page; the driver gets it as UTF-8.
int wmain(int argc, wchar_t** wide_argv) {
    platform_open_standard_streams();
    platform_install_signal_handlers();
    return run_driver(argc, platform_utf8_arguments(argc, wide_argv));
}
#else
int main(int argc, char** argv) {
    // First of all, so that no file opened later can take a closed standard descriptor.
    platform_open_standard_streams();
    platform_install_signal_handlers();
    return run_driver(argc, argv);
}
#endif
