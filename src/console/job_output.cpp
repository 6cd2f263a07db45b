// Result lines and held output. A held job's flush is only marked; the emitting thread makes
// it when the job's turn comes, so that the once-per-run report of a failed standard output
// stands where the serial run puts it, before the diagnostics of every later job.
#include "job_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "error_report.h"

namespace {

thread_local held_output* holder = nullptr;

// A failed standard output is said once per run; each job it fails still gets its status.
// Touched only by the thread that writes standard output: the job's (the main thread) in a
// serial run, the emitting thread (the main thread too) with -j.
bool stdout_failure_reported = false;

// Starts the text of a held piece of `kind`, or goes on with the last one if it is one.
std::string& piece_text(held_output* held, held_piece::kind_t kind) {
    if (held->pieces.empty() || held->pieces.back().kind != kind)
        held->pieces.push_back({kind, std::string()});
    return held->pieces.back().text;
}

}  // namespace

void hold_output(held_output* held) { holder = held; }

held_output* output_holder() { return holder; }

bool hold_diagnostic(const char* text, size_t len) {
    if (holder == nullptr) return false;
    // One piece each: the emitting thread writes each diagnostic in one write, as its job would.
    holder->pieces.push_back({held_piece::DIAGNOSTIC, std::string(text, len)});
    return true;
}

void results_group_start() {
    if (holder == nullptr) std::clearerr(stdout);
}

void results_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (holder == nullptr) {
        std::vfprintf(stdout, format, args);
        va_end(args);
        return;
    }
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string& text = piece_text(holder, held_piece::RESULTS);
        const size_t at = text.size();
        text.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, again);
        text.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

bool results_flush() {
    if (holder != nullptr) {
        holder->pieces.push_back({held_piece::FLUSH, std::string()});
        return true;
    }
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    int code = errno != 0 ? errno : EIO;
    if (!stdout_failure_reported) {
        // The stream's failure is an errno value, with the C library's text.
        report_error_line("vorn: cannot write standard output: %s\n", std::strerror(code));
        stdout_failure_reported = true;
    }
    return false;
}

bool write_held_output(const held_output& held) {
    bool delivered = true;
    bool in_group = false;
    for (const held_piece& piece : held.pieces) {
        switch (piece.kind) {
            case held_piece::DIAGNOSTIC:
                report_error_line("%s", piece.text.c_str());
                break;
            case held_piece::RESULTS:
            case held_piece::FLUSH:
                if (!in_group) results_group_start();
                in_group = true;
                if (piece.kind == held_piece::RESULTS) {
                    std::fwrite(piece.text.data(), 1, piece.text.size(), stdout);
                    break;
                }
                if (!results_flush()) delivered = false;
                in_group = false;
                break;
        }
    }
    return delivered;
}
