// List-file reading. Bytes come one at a time from the stream, which buffers them: a list
// that arrives through a pipe is taken name by name as it arrives, as a line reader would.
#include "list_file.h"

#include <cstring>

#include "switches.h"

namespace {

// One line read, as fgets would: up to LIST_LINE_SIZE - 1 bytes, ending after a line feed.
// Unlike fgets, it keeps what follows a NUL byte, so that such a line is seen whole.
list_read read_line(list_reader* r) {
    r->name.clear();
    bool holds_nul = false;
    int c = 0;
    while (r->name.size() < LIST_LINE_SIZE - 1 && (c = std::getc(r->file)) != EOF) {
        r->name.push_back(static_cast<char>(c));
        if (c == '\0') holds_nul = true;
        if (c == '\n') break;
    }
    if (c == EOF && std::ferror(r->file)) return LIST_ERROR;
    if (r->name.empty()) return LIST_END;
    if (holds_nul) return LIST_NUL_LINE;
    chop_newline(r->name.data());
    r->name.resize(std::strlen(r->name.c_str()));
    return LIST_NAME;
}

list_read read_nul_separated(list_reader* r) {
    r->name.clear();
    for (;;) {
        const int c = std::getc(r->file);
        if (c == EOF) {
            if (std::ferror(r->file)) return LIST_ERROR;
            return r->name.empty() ? LIST_END : LIST_NAME;
        }
        if (c != '\0') {
            r->name.push_back(static_cast<char>(c));
        } else if (!r->name.empty()) {
            return LIST_NAME;
        }
    }
}

}  // namespace

list_read read_list_entry(list_reader* reader) {
    return reader->nul_separated ? read_nul_separated(reader) : read_line(reader);
}
