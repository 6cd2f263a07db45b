// named_temps: the vorn program with the platform seam set to named temporaries, so that the
// end-to-end tests of the digest files run on that path too, where the system would make
// anonymous ones.
#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform_open_standard_streams();
    platform_install_signal_handlers();
    platform_force_temp_way(PLATFORM_TEMP_NAMED);
    return run_driver(argc, argv);
}
