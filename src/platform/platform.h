// The operating-system shim: every service the tool needs from the system, behind
// plain functions with one-line contracts. Nothing outside src/platform/ includes an
// operating-system header; everything else reaches the system through this file.
//
// Errors: a function that fails returns false (or nullptr) and leaves the system error
// code in the calling thread's last-error slot, read with platform_last_error().
#pragma once

#include <cstddef>
#include <cstdint>

// ---- errors ----------------------------------------------------------------------

// The last system error code recorded on the calling thread by a failing call here.
int platform_last_error();
// Records `code` as the calling thread's last error (for callers that fail on their own).
void platform_set_last_error(int code);
// Writes the system's text for `code` into buf (always NUL-terminated, never empty).
void platform_error_text(int code, char* buf, size_t size);

// Not a system code: the input is open for writing in another process.
constexpr int PLATFORM_ERROR_SHARING = 0x10000;

// ---- input files -------------------------------------------------------------------

// An input opened for one sequential pass that adds nothing to the page cache.
struct platform_file {
    int fd = -1;
    bool direct = false;      // reads bypass the page cache (O_DIRECT)
    bool drop_cache = false;  // buffered reads: each block is dropped from the cache after it
    uint64_t offset = 0;      // file position of the next read
    uint64_t size_at_open = UINT64_MAX;  // a regular file's size when opened; UINT64_MAX otherwise

    platform_file() = default;
    platform_file(const platform_file&) = delete;
    platform_file& operator=(const platform_file&) = delete;
    ~platform_file();
};

// Opens `name` read-only for an uncached sequential pass; never blocks, refuses directories,
// and refuses (PLATFORM_ERROR_SHARING) a regular file that another process has open for writing,
// where the system can tell.
bool platform_open_uncached(const char* name, platform_file* file);
// Stores the size of a regular file or block device; fails for inputs with no reliable size.
bool platform_file_size(const platform_file* file, uint64_t* size);
// One synchronous read of up to `size` bytes at the current position into an aligned buffer.
bool platform_read_block(platform_file* file, void* buf, uint32_t size, uint32_t* got);
// Closes the input if it is open; safe to call twice.
void platform_close(platform_file* file);

// What shows that a file's content was changed: its size and its modification and change times.
struct platform_stamp {
    uint64_t size;
    int64_t mtime_ns;
    int64_t ctime_ns;
};

// Stores the input's stamp; false for inputs whose times say nothing of their content.
bool platform_file_stamp(const platform_file* file, platform_stamp* stamp);

// ---- digest files ------------------------------------------------------------------

// A digest file held open for writing; `created` when this open made it.
struct platform_out_file {
    int fd = -1;
    bool created = false;

    platform_out_file() = default;
    platform_out_file(const platform_out_file&) = delete;
    platform_out_file& operator=(const platform_out_file&) = delete;
    ~platform_out_file();
};

// Opens `name` for writing, creating it when missing and leaving an existing one unchanged.
bool platform_open_digest_file(const char* name, platform_out_file* out);
// Makes `data` the whole content of the file: written at offset 0, then cut to `len`.
bool platform_replace_content(platform_out_file* out, const char* data, size_t len);
// Cuts the file to length 0 (a file that could not be written holds no stale digest).
bool platform_truncate_empty(platform_out_file* out);
// Closes the file if it is open; false when the close reported an error.
bool platform_close_out(platform_out_file* out);
// Removes the file `name`; false when it could not be removed.
bool platform_remove(const char* name);

// ---- threads -----------------------------------------------------------------------

// A thread record; it must outlive the thread, which reads `body` and `arg` from it.
struct platform_thread {
    uint64_t handle = 0;
    bool started = false;
    void (*body)(void*) = nullptr;
    void* arg = nullptr;
};

// Starts `body(arg)` on a new thread with at least `stack_size` bytes of stack.
bool platform_thread_start(platform_thread* thread, void (*body)(void*), void* arg,
                           size_t stack_size);
// Waits, without time-out, for a started thread to end.
void platform_thread_join(platform_thread* thread);
// Test seam: makes the `nth` thread start from now on (1 = the next) fail with EAGAIN; 0 disarms.
void platform_fail_thread_start_at(int nth);

// ---- memory and process ------------------------------------------------------------

// A GetVersion-style value: bit 31 set only on systems without memory locking (never here).
uint32_t platform_version();
// Allocates `size` bytes, page-aligned, zero-filled, readable and writable; nullptr on failure.
void* platform_alloc_block(size_t size);
// Keeps the range resident in memory; false (and nothing else) when the system refuses.
bool platform_lock_memory(void* addr, size_t size);
// Lets the process keep at least `min_bytes` locked, raising the limit toward `max_bytes`.
bool platform_set_working_set(size_t min_bytes, size_t max_bytes);

// ---- times -------------------------------------------------------------------------

// Process times in 100-nanosecond units: its creation and the current instant on one
// clock, and the user and kernel time of all its threads so far.
struct platform_times {
    uint64_t created;
    uint64_t now;
    uint64_t user;
    uint64_t kernel;
};

// Fills `times` for the current process; false when the system cannot tell.
bool platform_process_times(platform_times* times);

// ---- terminal ----------------------------------------------------------------------

// True when standard error is a terminal (where a progress line may be drawn).
bool platform_stderr_is_terminal();
// The width in columns of the terminal on standard error; 80 when the system cannot tell.
int platform_terminal_columns();
// Milliseconds on a clock that never goes back, for intervals within the run.
uint64_t platform_monotonic_ms();
