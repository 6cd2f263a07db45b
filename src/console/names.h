// Names as a terminal is given them: its control characters and the bytes of no valid UTF-8
// sequence show as '?', so that a name cannot move the cursor, clear the screen, set the
// window's title or forge a line. The progress line draws names by this rule; result lines
// and diagnostics use it where their stream is a terminal, and are byte for byte elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One character of a name as a terminal is shown it: the bytes at `pos`, or (not shown) one
// '?' in place of the byte at `pos`.
struct name_glyph {
    size_t pos;
    size_t len;
    bool shown;
    int columns() const { return shown ? static_cast<int>(len) : 1; }
};

// The name's characters in order. C0 and C1 controls (U+0080 to U+009F, which some
// terminals act on), DEL and the bytes of no valid UTF-8 sequence are not shown. A valid
// multi-byte character counts as wide as its bytes: never narrower than any terminal draws it.
std::vector<name_glyph> name_glyphs(std::string_view name);
// The name with each character that is not shown replaced by '?'.
std::string terminal_name(std::string_view name);

// The name as standard output (standard error) is to carry it: by terminal_name where that
// stream is a terminal, into `storage`, and otherwise the name itself.
const char* stdout_name(const char* name, std::string* storage);
const char* stderr_name(const char* name, std::string* storage);
