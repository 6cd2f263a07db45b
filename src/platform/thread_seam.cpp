// The thread-start test seam behind platform_fail_thread_start_at and platform_thread_starts.
#include "thread_seam.h"

#include "platform.h"

namespace {

// Only a job's thread starts threads (its reader and digest threads; the driver its job
// threads), so each starting thread keeps its own counts and its own armed failure: with
// jobs side by side (-j) each job thread has a seam of its own, and a test that arms it
// and runs a job on the same thread sees that job's starts alone.
thread_local int fail_start_countdown = 0;              // starts of fail_start_body left
thread_local void (*fail_start_body)(void*) = nullptr;  // nullptr: any thread
thread_local int starts_total = 0;
// Starts per thread body, for the few bodies the tool has.
constexpr int COUNTED_BODIES = 4;
thread_local void (*counted_body[COUNTED_BODIES])(void*) = {};
thread_local int counted_starts[COUNTED_BODIES] = {};

}  // namespace

bool thread_seam_fails(void (*body)(void*)) {
    if (fail_start_countdown == 0 || (fail_start_body != nullptr && fail_start_body != body))
        return false;
    return --fail_start_countdown == 0;
}

void thread_seam_count(void (*body)(void*)) {
    starts_total++;
    for (int i = 0; i < COUNTED_BODIES; i++) {
        if (counted_body[i] == nullptr) counted_body[i] = body;
        if (counted_body[i] == body) {
            counted_starts[i]++;
            return;
        }
    }
}

// The armed start fails, before the system is asked, as the system fails one when it has no
// room for a thread (EAGAIN; ERROR_NOT_ENOUGH_MEMORY on Win32: the platform layers set it).
// Arms the calling thread's seam: only the starts it makes count.
void platform_fail_thread_start_at(int nth, void (*body)(void*)) {
    fail_start_countdown = nth > 0 ? nth : 0;
    fail_start_body = body;
}

int platform_thread_starts(void (*body)(void*)) {
    if (body == nullptr) return starts_total;
    for (int i = 0; i < COUNTED_BODIES; i++)
        if (counted_body[i] == body) return counted_starts[i];
    return 0;
}
