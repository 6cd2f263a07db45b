/* What the default mode's digest files cost at the least on a file system: per input, the
   input's folder opened once (O_PATH) and, for each of three digest files, the check of the
   name that is there (fstatat, never through a link) and one way of writing it, relative to
   the folder, and nothing else. Prints microseconds per input.
     named    a new temporary beside it, written, closed and renamed over the name (atomic)
     tmpfile  an anonymous file (O_TMPFILE), written, then linked to the name when it is free,
              else linked to a temporary name and renamed over it (atomic)
     inplace  the name opened, truncated and written (not atomic: the floor of all)
     compare  as named, after reading an older file to compare it with the new content (the
              comparison that keeps an older file holding the digest already; not a floor of
              the targets: it tells how much of a replacement's cost that read is)
   and two ways of telling, before the read, that an older digest file can be replaced, which
   write nothing (the folder must hold the digest files):
     access     write access to the file (faccessat) and, once per input, to the folder
     anonymous  an anonymous file made in the folder and dropped again
   Whether the digest files are new or replaced is what the folder holds before the run.
   cc -O2 -o /tmp/digest_file_floor bench/digest_file_floor.c
   cd build/bench-data/small && /tmp/digest_file_floor tmpfile f????   (writes f*.md5, .md4, .sha1) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int fail(const char* what) {
    perror(what);
    return 1;
}

/* Writes `len` bytes of data as the file `name` of folder `dir` in the given way. */
static int write_one(const char* way, int dir, const char* name, const char* data, size_t len) {
    struct stat st;
    int exists = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) return fail(name);
    char temp[4200];
    snprintf(temp, sizeof temp, "%s.floor-%d", name, (int)getpid());
    if (strcmp(way, "access") == 0) {
        if (faccessat(dir, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return fail(name);
    } else if (strcmp(way, "anonymous") == 0) {
        int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) return fail(name);
        close(fd);
    } else if (strcmp(way, "named") == 0 || strcmp(way, "compare") == 0) {
        if (exists && way[0] == 'c') {
            char old[256];
            int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 || read(fd, old, sizeof old) < 0 || close(fd) != 0) return fail(name);
        }
        int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 || write(fd, data, len) != (ssize_t)len || close(fd) != 0 ||
            renameat(dir, temp, dir, name) != 0)
            return fail(name);
    } else if (strcmp(way, "tmpfile") == 0) {
        int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, data, len) != (ssize_t)len) return fail(name);
        if (!exists) {
            if (linkat(fd, "", dir, name, AT_EMPTY_PATH) != 0) return fail(name);
        } else if (linkat(fd, "", dir, temp, AT_EMPTY_PATH) != 0 ||
                   renameat(dir, temp, dir, name) != 0) {
            return fail(name);
        }
        close(fd);
    } else {
        int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 || write(fd, data, len) != (ssize_t)len || close(fd) != 0) return fail(name);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[1], "named") && strcmp(argv[1], "tmpfile") &&
                     strcmp(argv[1], "inplace") && strcmp(argv[1], "access") &&
                     strcmp(argv[1], "anonymous") && strcmp(argv[1], "compare"))) {
        fprintf(stderr, "usage: digest_file_floor named|tmpfile|inplace|compare|access|anonymous "
                        "FILE...\n");
        return 2;
    }
    const char* suffix[3] = {".md5", ".md4", ".sha1"};
    const size_t size[3] = {33, 33, 41};
    char data[41];
    memset(data, 'a', sizeof data - 1);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 2; i < argc; i++) {
        const char* slash = strrchr(argv[i], '/');
        char folder[4096];
        snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - argv[i] + 1) : 1,
                 slash ? argv[i] : ".");
        int dir = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return fail(folder);
        for (int k = 0; k < 3; k++) {
            char name[4096];
            snprintf(name, sizeof name, "%s%s", slash ? slash + 1 : argv[i], suffix[k]);
            data[size[k] - 1] = '\n';
            if (write_one(argv[1], dir, name, data, size[k]) != 0) return 1;
            data[size[k] - 1] = 'a';
        }
        if (strcmp(argv[1], "access") == 0 && faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
            return fail(folder);
        close(dir);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double us = ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e3;
    printf("%.1f us per input\n", argc > 2 ? us / (argc - 2) : 0.0);
    return 0;
}
