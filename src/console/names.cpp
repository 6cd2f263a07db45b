// Names for a terminal: UTF-8 checked byte by byte, whatever the locale says (no locale or
// environment variable is read), as the progress line has always drawn them.
#include "names.h"

#include "../platform/platform.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when there is none there. C1 controls
// (U+0080 to U+009F) count as invalid: some terminals act on them.
size_t utf8_sequence(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        if (c == 0xC2) lo = 0xA0;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return 0;
    for (size_t k = 2; k < n; k++)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

const char* shown_on(bool terminal, const char* name, std::string* storage) {
    if (!terminal) return name;
    *storage = terminal_name(name);
    return storage->c_str();
}

}  // namespace

std::vector<name_glyph> name_glyphs(std::string_view name) {
    std::vector<name_glyph> out;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        size_t n = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? utf8_sequence(name, i) : 0;
        out.push_back(n > 0 ? name_glyph{i, n, true} : name_glyph{i, 1, false});
        i += n > 0 ? n : 1;
    }
    return out;
}

std::string terminal_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const name_glyph& g : name_glyphs(name)) {
        if (g.shown)
            out.append(name.substr(g.pos, g.len));
        else
            out += '?';
    }
    return out;
}

// Each stream is asked once per run, on first use (thread-safe: a function's static).
const char* stdout_name(const char* name, std::string* storage) {
    static const bool terminal = platform_stdout_is_terminal();
    return shown_on(terminal, name, storage);
}

const char* stderr_name(const char* name, std::string* storage) {
    static const bool terminal = platform_stderr_is_terminal();
    return shown_on(terminal, name, storage);
}
