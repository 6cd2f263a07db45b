// The step test seam behind platform_set_step_hook: a test pauses the job between its steps
// on a folder and its entries, and changes the file system there.
#include "step_seam.h"

#include "platform.h"

namespace {

// Armed by a test on the job's thread, between jobs; steps are taken on that thread only
// (one job at a time: job/read_pass.h), so plain variables do.
void (*step_hook)(void*, int) = nullptr;
void* step_hook_arg = nullptr;
int steps_taken = 0;

}  // namespace

void step_seam_point() {
    if (step_hook != nullptr) step_hook(step_hook_arg, ++steps_taken);
}

void platform_set_step_hook(void (*hook)(void* arg, int step), void* arg) {
    step_hook = hook;
    step_hook_arg = arg;
    steps_taken = 0;
}
