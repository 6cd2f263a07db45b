// Reading the names out of a list file: lines (-f), each read taking at most LIST_LINE_SIZE - 1
// characters and ending after a line feed, or NUL-separated names (-0), taken whole. The
// bytes come through the platform's list reading (on Win32 decoded into UTF-8).
#pragma once

#include <string>

#include "../platform/platform.h"

constexpr int LIST_LINE_SIZE = 16384;  // one list-file line read: at most 16,383 characters

// What the next read of a list file found.
enum list_read {
    LIST_NAME,      // a name, in the reader's `name`
    LIST_NUL_LINE,  // a line that holds a NUL byte: not a name (a NUL-separated list read as lines)
    LIST_END,       // the end of the file
    LIST_ERROR,     // the stream failed; errno tells why
};

// One open list file and the name last read from it.
struct list_reader {
    platform_list list;
    bool nul_separated = false;
    bool first = true;  // nothing read yet
    std::string name;
};

// Opens the list file `name`; false with errno set.
bool open_list(const char* name, bool nul_separated, list_reader* reader);
// Reads the next entry. Lines lose one trailing line feed and a carriage return before it;
// NUL-separated names are taken as they stand, and an empty one is passed over. A UTF-8
// byte-order mark before the first entry is no part of it.
list_read read_list_entry(list_reader* reader);
// Closes the list file; safe to call twice.
void close_list(list_reader* reader);
