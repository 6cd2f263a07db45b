// The one path to standard output: every result line goes through here, through the
// platform's text output, so that on a Windows console names show as typed.
#pragma once

// printf-style, as printf returns: the number of bytes, or a negative number when the text
// could not be formatted or written (a failed write shows in the stream's error state too).
int print_result_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
