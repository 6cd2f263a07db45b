// POSIX digest-file services: temporaries beside the digest files, renamed over them once
// written, and the signal handler that removes the live ones when the process is ended.
//
// The handler may run on any thread at any moment, so the names it removes are kept in
// fixed storage, written before a slot is marked live; it reads them without allocating.
// Every step that changes the list, or a listed file, runs inside the gate below, with the
// ending signals blocked on its own thread; a handler on another thread (with -j, job
// threads take no ending signal and the main thread takes them) waits for the steps inside
// the gate to end and lets no new one begin, so it never finds a temporary half made, half
// renamed or half listed, and no job's temporary outlives it.
#include "platform.h"
#include "platform_shared.h"
#include "posix_signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A slot of the list: free, held by a thread that is filling in or clearing its name (the
// handler leaves it alone), or live (its name may exist on disk and the handler removes it).
constexpr int SLOT_FREE = 0;
constexpr int SLOT_HELD = 1;
constexpr int SLOT_LIVE = 2;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

std::atomic<int> slot_state[PLATFORM_TEMP_MAX];
// A longer name could not be created anyway: the system refuses paths of PATH_MAX bytes.
char slot_name[PLATFORM_TEMP_MAX][PATH_MAX];

// Part of every temporary's name; taken once, since it does not change: the program never
// forks.
const unsigned long process_id = static_cast<unsigned long>(getpid());

// Threads inside the gate now, and whether the handler has begun. Both sequentially
// consistent: a thread counts itself in and then looks for the handler, the handler marks
// itself and then looks for threads, so one of the two always sees the other.
std::atomic<int> gate_users{0};
std::atomic<bool> ending_begun{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
// How deep the calling thread is in the gate, and its signal mask from before it entered.
thread_local int gate_depth = 0;
thread_local sigset_t mask_before_gate;

// The longest the handler waits for the steps inside the gate (renames, removals: short),
// in milliseconds; past it, it goes on rather than hang the ending.
constexpr int GATE_WAIT_MS = 2000;

// Enters the gate: the ending signals are blocked on this thread, and the step it guards
// may run. Once the handler has begun, no step begins: the thread waits for the end of the
// process, which the handler brings.
void gate_enter() {
    if (gate_depth++ > 0) return;
    sigset_t ending;
    ending_signal_set(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, &mask_before_gate);
    gate_users.fetch_add(1);
    if (!ending_begun.load()) return;
    gate_users.fetch_sub(1);
    for (;;) pause();
}

void gate_leave() {
    if (--gate_depth > 0) return;
    gate_users.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &mask_before_gate, nullptr);
}

// One guarded step: the gate from construction to the end of the scope.
struct in_gate {
    in_gate() { gate_enter(); }
    ~in_gate() { gate_leave(); }
    in_gate(const in_gate&) = delete;
    in_gate& operator=(const in_gate&) = delete;
};

int claim_slot() {
    for (int i = 0; i < PLATFORM_TEMP_MAX; i++) {
        int expected = SLOT_FREE;
        if (slot_state[i].compare_exchange_strong(expected, SLOT_HELD)) return i;
    }
    return -1;
}

void release(platform_temp_file* temp) {
    slot_state[temp->slot].store(SLOT_FREE, std::memory_order_release);
    temp->slot = -1;
}

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Creates the file named in `slot` and marks the slot live; the caller is inside the gate,
// so that no handler finds the file created and not yet listed.
int create_live(int slot) {
    const int mode = 0666;  // narrowed by the umask, as for any new file
    int fd = open(slot_name[slot], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                  mode);
    if (fd >= 0) slot_state[slot].store(SLOT_LIVE, std::memory_order_release);
    return fd;
}

extern "C" void remove_temporaries_and_end(int sig) {
    int saved_errno = errno;
    platform_clear_terminal_line();
    // The gate's steps on other threads end first, and none begins after this.
    ending_begun.store(true);
    const timespec millisecond = {0, 1000000};
    for (int waited = 0; gate_users.load() != 0 && waited < GATE_WAIT_MS; waited++)
        nanosleep(&millisecond, nullptr);
    for (int i = 0; i < PLATFORM_TEMP_MAX; i++)
        if (slot_state[i].load(std::memory_order_acquire) == SLOT_LIVE) unlink(slot_name[i]);
    // The default action, taken as soon as the signal is unblocked again, ends the process
    // by this signal, so that whoever waits for it sees how it ended.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved_errno;
}

}  // namespace

platform_temp_file::~platform_temp_file() { platform_temp_discard(this); }

// *exists tells whether there was a file of that name; lstat: a symbolic link counts as no
// regular file.
bool platform_check_replaceable(const char* name, bool* exists) {
    struct stat st;
    *exists = false;
    if (lstat(name, &st) != 0) return errno == ENOENT ? true : fail(errno);
    *exists = true;
    if (!S_ISREG(st.st_mode)) return fail(EEXIST);
    // A rename would replace a file that its owner made read-only; it stays as it is.
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return fail(errno);
    return true;
}

bool platform_temp_create(const char* name, platform_temp_file* temp) {
    in_gate step;
    int slot = claim_slot();
    if (slot < 0) return fail(EMFILE);
    bool short_form = false;
    int code = EEXIST;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS;) {
        if (!temp_name(name, short_form, "/", process_id, slot_name[slot], PATH_MAX)) {
            code = ENAMETOOLONG;
            if (short_form) break;
            short_form = true;
            continue;
        }
        int fd = create_live(slot);
        if (fd >= 0) {
            temp->fd = fd;
            temp->slot = slot;
            return true;
        }
        code = errno;
        if (code == ENAMETOOLONG && !short_form) {
            short_form = true;
            continue;
        }
        if (code != EEXIST) break;
        attempt++;
    }
    slot_state[slot].store(SLOT_FREE, std::memory_order_release);
    return fail(code);
}

bool platform_temp_write(platform_temp_file* temp, const char* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(temp->fd, data + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

// With `name` nullptr no permission bits are asked for.
bool platform_temp_finish(platform_temp_file* temp, const char* name) {
    if (temp->slot < 0 || temp->fd < 0) return fail(EBADF);
    int code = 0;
    struct stat st;
    // The permission bits only: a set-user-ID or set-group-ID bit does not pass to a new file.
    if (name != nullptr && lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
        fchmod(temp->fd, st.st_mode & 0777) != 0)
        code = errno;
    // A file system that reports a failed write only at the close reports it here, and the
    // temporary is then removed.
    if (close(temp->fd) != 0 && errno != EINTR && code == 0) code = errno;
    temp->fd = -1;
    if (code == 0) return true;
    in_gate step;
    unlink(slot_name[temp->slot]);
    release(temp);
    return fail(code);
}

bool platform_temp_commit(platform_temp_file* temp, const char* name) {
    if (temp->slot < 0 || temp->fd >= 0) return fail(EBADF);
    in_gate step;
    int code = rename(slot_name[temp->slot], name) != 0 ? errno : 0;
    if (code != 0) unlink(slot_name[temp->slot]);
    release(temp);
    return code == 0 ? true : fail(code);
}

void ending_signal_set(sigset_t* set) {
    sigemptyset(set);
    for (int sig : ENDING_SIGNALS) sigaddset(set, sig);
}

// So that an ending signal arriving while a file's temporaries take their names ends the
// process only after all of them have: the whole of the renames is one step of the gate,
// on the job's thread (each job thread its own, with -j).
void platform_hold_ending_signals() { gate_enter(); }

void platform_release_ending_signals() { gate_leave(); }

// The modification time is set to now as a rewrite would set it.
bool platform_keep_if_same(const char* name, const char* data, size_t len) {
    // O_NONBLOCK: a FIFO put in its place since the check must not hang the open.
    int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(len);
    char old[64];
    size_t done = 0;
    // One byte more than expected, so that a file grown since the fstat shows as different.
    while (same && done <= len && done < sizeof old) {
        ssize_t n = read(fd, old + done, sizeof old - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            same = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    same = same && done == len && std::memcmp(old, data, len) == 0 && futimens(fd, nullptr) == 0;
    close(fd);
    return same;
}

void platform_temp_discard(platform_temp_file* temp) {
    if (temp->fd >= 0) close(temp->fd);
    temp->fd = -1;
    if (temp->slot < 0) return;
    in_gate step;
    unlink(slot_name[temp->slot]);
    release(temp);
}

// The ending signals (ENDING_SIGNALS: interrupt, termination, hang-up, quit and broken pipe)
// remove the live temporaries and then end the process by the same signal; one ignored at
// start stays ignored. A write past the file-size limit fails instead of ending the process.
void platform_install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    // One ending signal at a time: a second one waits until the first has cleaned up.
    ending_signal_set(&action.sa_mask);
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    // Past the file-size limit a write then fails with EFBIG, and the job fails cleanly.
    std::signal(SIGXFSZ, SIG_IGN);
}
