// The step test seam behind platform_set_step_hook: a test pauses the job between its steps
// on a folder and its entries, and changes the file system there.
#include "step_seam.h"

#include "platform.h"

namespace {

// Armed by a test on the job's thread, between jobs. Each thread that runs jobs has a seam of
// its own (with -j, each job thread), so its steps are counted and hooked on it alone.
thread_local void (*step_hook)(void*, int) = nullptr;
thread_local void* step_hook_arg = nullptr;
thread_local int steps_taken = 0;

}  // namespace

void step_seam_point() {
    if (step_hook != nullptr) step_hook(step_hook_arg, ++steps_taken);
}

void platform_set_step_hook(void (*hook)(void* arg, int step), void* arg) {
    step_hook = hook;
    step_hook_arg = arg;
    steps_taken = 0;
}
