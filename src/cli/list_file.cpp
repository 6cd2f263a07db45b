// List-file reading on top of the platform's: the byte-order mark, the line end, and lines
// that hold a NUL byte, which are no names (fgets-style reading would cut them there and
// lose the rest without a word).
#include "list_file.h"

#include <cstring>

#include "switches.h"

bool open_list(const char* name, bool nul_separated, list_reader* reader) {
    reader->nul_separated = nul_separated;
    reader->first = true;
    return platform_list_open(name, &reader->list);
}

list_read read_list_entry(list_reader* r) {
    const bool got = r->nul_separated ? platform_list_read_name(&r->list, &r->name)
                                      : platform_list_read(&r->list, LIST_LINE_SIZE, &r->name);
    if (!got) return r->list.failed ? LIST_ERROR : LIST_END;
    if (r->first && r->name.compare(0, 3, "\xEF\xBB\xBF") == 0) r->name.erase(0, 3);
    r->first = false;
    if (r->nul_separated) return r->name.empty() ? read_list_entry(r) : LIST_NAME;
    if (r->name.find('\0') != std::string::npos) return LIST_NUL_LINE;
    chop_newline(r->name.data());
    r->name.resize(std::strlen(r->name.c_str()));
    return LIST_NAME;
}

void close_list(list_reader* reader) { platform_list_close(&reader->list); }
