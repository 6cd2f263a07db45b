// Held output. A held job's flush is only marked; the emitting thread makes it when the
// job's turn comes, so that the once-per-run report of a failed standard output stands where
// the serial run puts it, before the diagnostics of every later job.
#include "job_output.h"

#include <cstdio>

#include "../platform/platform.h"
#include "error_report.h"
#include "result_output.h"

namespace {

thread_local held_output* holder = nullptr;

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

bool hold_results(const char* text, size_t len) {
    if (holder == nullptr) return false;
    piece_text(holder, held_piece::RESULTS).append(text, len);
    return true;
}

bool hold_flush() {
    if (holder == nullptr) return false;
    holder->pieces.push_back({held_piece::FLUSH, std::string()});
    return true;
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
                    platform_write_text(stdout, piece.text.data(), piece.text.size());
                    break;
                }
                if (!flush_results()) delivered = false;
                in_group = false;
                break;
        }
    }
    return delivered;
}
