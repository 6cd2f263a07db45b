// hold_open: holds a file open, as another program would, until its standard input ends.
// For the end-to-end tests of the Windows build, where only a Windows program's open
// counts against the input's share mode.
//
//   hold_open MODE FILE     MODE is an fopen mode: r+b holds a writer, rb a reader (the C
//                           runtime shares neither kind with a delete or a rename); or
//                           share-delete: a reader that lets others delete and rename it
//
// It prints "held" once the file is open, and ends with status 0 at the end of its input,
// or 1 when the file cannot be opened.
#include <cstdio>
#include <cstring>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_open MODE FILE\n");
        return 2;
    }
    std::FILE* held = nullptr;
    HANDLE shared = INVALID_HANDLE_VALUE;
    if (std::strcmp(argv[1], "share-delete") == 0) {
        shared = CreateFileA(argv[2], GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (shared == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "%s: cannot open (error %lu)\n", argv[2], GetLastError());
            return 1;
        }
    } else {
        held = std::fopen(argv[2], argv[1]);
        if (held == nullptr) {
            std::perror(argv[2]);
            return 1;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    if (held != nullptr) std::fclose(held);
    if (shared != INVALID_HANDLE_VALUE) CloseHandle(shared);
    return 0;
}
