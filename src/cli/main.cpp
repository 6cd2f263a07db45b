// Entry point: the whole run is the driver's.
#include "driver.h"

int main(int argc, char** argv) { return run_driver(argc, argv); }
