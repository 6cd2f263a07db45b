// hold_open: holds a file open, as another program would, until its standard input ends.
// For the end-to-end tests of the Windows build, where only a Windows program's open
// counts against the input's share mode.
//
//   hold_open MODE FILE     MODE is an fopen mode: r+b holds a writer, rb a reader
//
// It prints "held" once the file is open, and ends with status 0 at the end of its input,
// or 1 when the file cannot be opened.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_open MODE FILE\n");
        return 2;
    }
    std::FILE* held = std::fopen(argv[2], argv[1]);
    if (held == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    std::fclose(held);
    return 0;
}
