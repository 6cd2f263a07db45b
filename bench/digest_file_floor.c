/* What the default mode's digest files cost at the least on a file system: per input, three
   times what never leaves a digest file wrong (a new temporary created, written, closed and
   renamed over the digest file's name), and nothing else. Prints microseconds per input.
   cc -O2 -o /tmp/digest_file_floor bench/digest_file_floor.c
   cd build/bench-data/small && /tmp/digest_file_floor f*   (writes f*.md5, .md4, .sha1) */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* suffix[3] = {".md5", ".md4", ".sha1"};
    const size_t size[3] = {33, 33, 41};
    char data[41];
    memset(data, 'a', sizeof data - 1);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 1; i < argc; i++) {
        for (int k = 0; k < 3; k++) {
            char name[4096], temp[4200];
            snprintf(name, sizeof name, "%s%s", argv[i], suffix[k]);
            snprintf(temp, sizeof temp, "%s.floor-%d", name, (int)getpid());
            int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                perror(temp);
                return 1;
            }
            data[size[k] - 1] = '\n';
            if (write(fd, data, size[k]) != (ssize_t)size[k] || close(fd) != 0 || rename(temp, name) != 0) {
                perror(name);
                return 1;
            }
            data[size[k] - 1] = 'a';
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double us = ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e3;
    printf("%.1f us per input\n", argc > 1 ? us / (argc - 1) : 0.0);
    return 0;
}
