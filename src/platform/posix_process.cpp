// POSIX process services: the standard descriptors, the reader and digest threads and the
// CPUs they may use, the locked block buffers and the process times of the timing report.
#include "platform.h"
#include "platform_shared.h"
#include "posix_signals.h"
#include "thread_seam.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "pthread_t must fit the thread record");

namespace {

void* run_thread(void* raw) {
    auto* thread = static_cast<platform_thread*>(raw);
    thread->body(thread->arg);
    return nullptr;
}

constexpr uint64_t UNITS_PER_SECOND = 10000000;  // 100-nanosecond units

uint64_t timeval_units(const timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * UNITS_PER_SECOND +
           static_cast<uint64_t>(tv.tv_usec) * 10;
}

uint64_t timespec_units(const timespec& ts) {
    return static_cast<uint64_t>(ts.tv_sec) * UNITS_PER_SECOND +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// Where the timing report counts from: the steady clock and the process's own use of the
// processor, taken by a static initialiser before the entry point runs. It leaves out
// what came before it: whatever the process ran before it executed this program, the
// loading and linking of the program and its libraries, and the initialisers that ran
// earlier. A process keeps its processor times across an exec, so they are counted from here.
struct start_point {
    bool known;
    timespec clock;
    rusage usage;
};

start_point take_start_point() {
    start_point p{};
    p.known = clock_gettime(CLOCK_MONOTONIC, &p.clock) == 0 &&
              getrusage(RUSAGE_SELF, &p.usage) == 0;
    return p;
}

const start_point program_start = take_start_point();

uint64_t since_start(const timeval& now, const timeval& start) {
    uint64_t a = timeval_units(now), b = timeval_units(start);
    return a > b ? a - b : 0;
}

}  // namespace

bool platform_thread_start(platform_thread* thread, void (*body)(void*), void* arg,
                           size_t stack_size) {
    thread->started = false;
    // An armed test seam fails the start as the system does when it has no room for a thread.
    if (thread_seam_fails(body)) return fail(EAGAIN);
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return fail(rc);
    long min_stack = sysconf(_SC_THREAD_STACK_MIN);
    if (min_stack > 0 && stack_size < static_cast<size_t>(min_stack))
        stack_size = static_cast<size_t>(min_stack);
    pthread_attr_setstacksize(&attr, stack_size);
    // The record outlives the thread (it is joined before the record goes), so the
    // body and its argument travel in it and no allocation is needed per thread.
    thread->body = body;
    thread->arg = arg;
    // The signals that end the run from outside are taken by the job's thread alone: a
    // short-lived thread that took one could end before acting on it (sanitizer runtimes
    // defer a handler to the thread's next call into them), and the thread that creates the
    // temporaries is the one that holds these signals back while it lists them. SIGPIPE
    // stays open: it is raised on the thread whose write failed and must be taken there.
    sigset_t outside, old;
    ending_signal_set(&outside);
    sigdelset(&outside, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &outside, &old);  // the new thread inherits the mask
    pthread_t id;
    rc = pthread_create(&id, &attr, run_thread, thread);
    pthread_attr_destroy(&attr);
    // The thread's static TLS comes out of its stack; where that leaves too little of a
    // small stack, the system's default size is taken instead.
    if (rc == EINVAL) rc = pthread_create(&id, nullptr, run_thread, thread);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) return fail(rc);
    thread->handle = 0;
    std::memcpy(&thread->handle, &id, sizeof id);
    thread->started = true;
    thread_seam_count(body);
    return true;
}

void platform_thread_join(platform_thread* thread) {
    if (!thread->started) return;
    pthread_t id;
    std::memcpy(&id, &thread->handle, sizeof id);
    pthread_join(id, nullptr);
    thread->started = false;
}

int platform_cpu_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // More CPUs than a cpu_set_t holds, or no answer: the ones online.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// So that no file of the run can take the place of a closed one. Called first thing.
void platform_open_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since those below it are open.
        int null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

uint32_t platform_version() { return 0; }

void* platform_alloc_block(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        fail(errno);
        return nullptr;
    }
    return p;
}

// A refusal returns false and does nothing else.
bool platform_lock_memory(void* addr, size_t size) {
    // Locked as the pages are first used, not all at once: the run does not wait for pages
    // that no read of it ever fills. Kernels without MLOCK_ONFAULT lock them all now.
    if (mlock2(addr, size, MLOCK_ONFAULT) == 0) return true;
    return (errno == EINVAL || errno == ENOSYS) && mlock(addr, size) == 0;
}

bool platform_set_working_set(size_t min_bytes, size_t max_bytes) {
    (void)min_bytes;
    rlimit lim;
    if (getrlimit(RLIMIT_MEMLOCK, &lim) != 0) return fail(errno);
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= max_bytes) return true;
    rlim_t wanted = static_cast<rlim_t>(max_bytes);
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < wanted) wanted = lim.rlim_max;
    if (wanted <= lim.rlim_cur) return true;
    lim.rlim_cur = wanted;
    return setrlimit(RLIMIT_MEMLOCK, &lim) == 0 ? true : fail(errno);
}

bool platform_process_times(platform_times* times) {
    timespec now;
    rusage usage;
    if (!program_start.known || clock_gettime(CLOCK_MONOTONIC, &now) != 0 ||
        getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    times->created = timespec_units(program_start.clock);
    times->now = timespec_units(now);
    times->user = since_start(usage.ru_utime, program_start.usage.ru_utime);
    times->kernel = since_start(usage.ru_stime, program_start.usage.ru_stime);
    return true;
}
