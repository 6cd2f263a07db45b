// Reading the names out of a list file: lines (-f), each read taking at most LIST_LINE_SIZE - 1
// characters and ending after a line feed, or NUL-separated names (-0), taken whole.
#pragma once

#include <cstdio>
#include <string>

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
    std::FILE* file = nullptr;
    bool nul_separated = false;
    std::string name;
};

// Reads the next entry. Lines lose one trailing line feed and a carriage return before it;
// NUL-separated names are taken as they stand, and an empty one is passed over.
list_read read_list_entry(list_reader* reader);
