// The thread-start test seam, shared by the platform layers: starts are counted per thread
// body, and an armed failure makes one start fail before the system is asked.
#pragma once

// True when this start of a thread running `body` is the one that is to fail.
bool thread_seam_fails(void (*body)(void*));
// Counts a start of a thread running `body` that succeeded.
void thread_seam_count(void (*body)(void*));
