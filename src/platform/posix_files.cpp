// POSIX file services: the uncached input, its size, its reads, the watch on its content,
// and the per-thread last error that the tool's diagnostics are built from.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

thread_local int last_error = 0;

bool fail(int code) {
    last_error = code;
    return false;
}

// The alignment that uncached reads need here; 16 MiB reads into page-aligned buffers meet
// anything up to a page.
constexpr uint32_t MAX_DIRECT_ALIGN = 4096;

// Does the file system accept O_DIRECT for this file with our buffers and read sizes?
// Unknown (older kernels, no statx support) counts as yes: the first read decides then.
bool direct_io_allowed(int fd) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0) return true;
    if (!(sx.stx_mask & STATX_DIOALIGN)) return true;
    if (sx.stx_dio_mem_align == 0 || sx.stx_dio_offset_align == 0) return false;
    return sx.stx_dio_mem_align <= MAX_DIRECT_ALIGN && sx.stx_dio_offset_align <= MAX_DIRECT_ALIGN;
}

// Pseudo file systems whose files report sizes that are not their content's.
bool is_pseudo_file_system(int fd) {
    struct statfs sf;
    if (fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Falls back from O_DIRECT to buffered reads that drop what they read from the cache.
bool switch_to_buffered(platform_file* file) {
    int flags = fcntl(file->fd, F_GETFL);
    if (flags < 0 || fcntl(file->fd, F_SETFL, flags & ~O_DIRECT) != 0) return false;
    file->direct = false;
    file->drop_cache = true;
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

// Is another process holding this regular file open for writing? A read lease cannot be
// had then. The lease is released at once: it only asks the question. A writer that opens
// the file in that instant breaks the lease, and the kernel's signal for that must not end
// the process, so it is ignored. Without the right to take leases (EACCES) or where the file
// system has none (EINVAL) nothing can be told, and the answer is no.
bool has_other_writer(int fd) {
    static const bool lease_signal_ignored = [] {
        std::signal(SIGIO, SIG_IGN);
        return true;
    }();
    (void)lease_signal_ignored;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

// The change watches: one inotify instance for the run, made at the first watch. Reading
// its events for one input may take those of another input watched at the same time, so
// they are kept per watch until that watch ends. A watch that two inputs share (the same
// file opened twice) is counted and removed with its last user.
struct watch_entry {
    int users = 0;
    bool changed = false;
};
std::mutex watch_lock;
int watch_instance = -1;
std::map<int, watch_entry> watches;

// Takes every event waiting on the instance, without blocking; called under watch_lock.
void drain_watch_events() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        ssize_t n = read(watch_instance, events, sizeof events);
        if (n <= 0) return;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(events + off);
            auto it = watches.find(ev->wd);
            if (it != watches.end() && (ev->mask & IN_MODIFY)) it->second.changed = true;
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int platform_last_error() { return last_error; }

void platform_set_last_error(int code) { last_error = code; }

void platform_error_text(int code, char* buf, size_t size) {
    if (size == 0) return;
    if (code == PLATFORM_ERROR_SHARING) {
        std::strncpy(buf, "The file is open for writing in another process", size - 1);
        buf[size - 1] = '\0';
        return;
    }
    // The GNU strerror_r returns its text, which may or may not be `buf`.
    const char* text = strerror_r(code, buf, size);
    if (text == nullptr || text[0] == '\0') text = "Unknown error";
    if (text != buf) {
        std::strncpy(buf, text, size - 1);
        buf[size - 1] = '\0';
    }
}

platform_file::~platform_file() { platform_close(this); }

bool platform_open_uncached(const char* name, platform_file* file) {
    // O_NONBLOCK: a FIFO without a writer must not hang the open; it is cleared again
    // at once so that later reads wait as usual.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int code = errno;
        close(fd);
        return fail(code);
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && has_other_writer(fd))) {
        close(fd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : PLATFORM_ERROR_SHARING);
    }
    file->fd = fd;
    file->offset = 0;
    file->direct = false;
    file->drop_cache = false;
    file->size_at_open = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
    const bool seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        flags &= ~O_NONBLOCK;
        if (seekable && direct_io_allowed(fd) && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0)
            file->direct = true;
        else
            fcntl(fd, F_SETFL, flags);
    }
    if (!file->direct) {
        file->drop_cache = seekable;
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return true;
}

bool platform_file_size(const platform_file* file, uint64_t* size) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return fail(errno);
    if (S_ISREG(st.st_mode)) {
        if (is_pseudo_file_system(file->fd)) return fail(ENOTSUP);
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (ioctl(file->fd, BLKGETSIZE64, &bytes) != 0) return fail(errno);
        *size = bytes;
        return true;
    }
    // FIFOs, sockets and character devices have no size to check the reading against.
    return fail(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? ESPIPE : ENOTSUP);
}

// An uncached read past the end of a file zero-fills the rest of the buffer it was given,
// which costs far more than the data on small files. So a direct read asks for no more than
// what is left (by the size at open) plus one byte, in whole alignment units: the file's
// end is still seen as a short read, and a file that grew still reads past its old size.
static uint32_t direct_request(const platform_file* file, uint32_t size) {
    if (file->size_at_open == UINT64_MAX) return size;
    uint64_t left = file->size_at_open > file->offset ? file->size_at_open - file->offset : 0;
    uint64_t wanted = (left + 1 + MAX_DIRECT_ALIGN - 1) / MAX_DIRECT_ALIGN * MAX_DIRECT_ALIGN;
    return wanted < size ? static_cast<uint32_t>(wanted) : size;
}

bool platform_read_block(platform_file* file, void* buf, uint32_t size, uint32_t* got) {
    for (;;) {
        ssize_t n = read(file->fd, buf, file->direct ? direct_request(file, size) : size);
        if (n >= 0) {
            *got = static_cast<uint32_t>(n);
            if (file->drop_cache && n > 0)
                posix_fadvise(file->fd, static_cast<off_t>(file->offset), n, POSIX_FADV_DONTNEED);
            file->offset += static_cast<uint64_t>(n);
            return true;
        }
        if (errno == EINTR) continue;
        // Some file systems accept O_DIRECT at open time and refuse it on the first read.
        if (errno == EINVAL && file->direct && file->offset == 0 && switch_to_buffered(file))
            continue;
        return fail(errno);
    }
}

void platform_close(platform_file* file) {
    if (file->watch >= 0) platform_watch_changed(file);
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}

bool platform_file_stamp(const platform_file* file, platform_stamp* stamp) {
    struct stat st;
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp->size = static_cast<uint64_t>(st.st_size);
    stamp->mtime_ns = nanoseconds(st.st_mtim);
    stamp->ctime_ns = nanoseconds(st.st_ctim);
    return true;
}

void platform_watch_start(platform_file* file) {
    std::lock_guard<std::mutex> hold(watch_lock);
    if (watch_instance < 0) watch_instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_instance < 0 || file->fd < 0) return;
    // The open file itself, not its name: a file renamed into the name later is not it.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file->fd);
    int wd = inotify_add_watch(watch_instance, path, IN_MODIFY | IN_MASK_ADD);
    if (wd < 0) return;
    drain_watch_events();  // what happened to a shared watch before now is not this read's
    watch_entry& entry = watches[wd];
    if (entry.users == 0) entry.changed = false;
    entry.users++;
    file->watch = wd;
}

bool platform_watch_changed(platform_file* file) {
    if (file->watch < 0) return false;
    std::lock_guard<std::mutex> hold(watch_lock);
    drain_watch_events();
    auto it = watches.find(file->watch);
    bool changed = it != watches.end() && it->second.changed;
    if (it != watches.end() && --it->second.users == 0) {
        inotify_rm_watch(watch_instance, file->watch);
        watches.erase(it);
    }
    file->watch = -1;
    return changed;
}
