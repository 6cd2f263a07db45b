// Entry point: the process is made safe to run in, then the whole run is the driver's.
#include "../platform/platform.h"
#include "driver.h"

int main(int argc, char** argv) {
    // First of all, so that no file opened later can take a closed standard descriptor.
    platform_open_standard_streams();
    platform_install_signal_handlers();
    return run_driver(argc, argv);
}
