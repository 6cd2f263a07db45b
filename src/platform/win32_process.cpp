// Win32 process services: the standard streams, the reader and digest threads and the CPUs
// they may use, the locked block buffers, the working set and the process times of the
// timing report.
#include "platform.h"
#include "platform_shared.h"
#include "thread_seam.h"
#include "win32_names.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

static_assert(sizeof(HANDLE) <= sizeof(uint64_t), "a HANDLE must fit the thread record");

// The C runtime's start-up code would expand wildcards in all arguments, switches too, and
// match 8.3 short names: the driver expands those in names itself (platform_expand_name).
extern "C" {
int _dowildcard = 0;
}

namespace {

DWORD WINAPI run_thread(LPVOID raw) {
    auto* thread = static_cast<platform_thread*>(raw);
    thread->body(thread->arg);
    return 0;
}

uint64_t units(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

bool platform_thread_start(platform_thread* thread, void (*body)(void*), void* arg,
                           size_t stack_size) {
    thread->started = false;
    // An armed test seam fails the start as the system does when it has no room for a thread.
    if (thread_seam_fails(body)) return fail(ERROR_NOT_ENOUGH_MEMORY);
    // The record outlives the thread (it is joined before the record goes), so the body
    // and its argument travel in it. The stack size is the committed size; the system
    // rounds it up to whole pages.
    thread->body = body;
    thread->arg = arg;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, stack_size, run_thread, thread, 0, &id);
    if (h == nullptr) return false;
    thread->handle = reinterpret_cast<uintptr_t>(h);
    thread->started = true;
    thread_seam_count(body);
    return true;
}

void platform_thread_join(platform_thread* thread) {
    if (!thread->started) return;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread->handle));
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    thread->started = false;
}

int platform_cpu_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    int n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        for (; process_mask != 0; process_mask &= process_mask - 1) n++;
    return n > 0 ? n : 1;
}

// Win32 never hands a new file out as a standard stream, but a stream that the process did
// not get would fail every write: it goes to the null device instead, as on other systems.
// Called first thing.
void platform_open_standard_streams() {
    const struct {
        DWORD id;
        std::FILE* stream;
        const char* mode;
    } streams[] = {{STD_INPUT_HANDLE, stdin, "r"},
                   {STD_OUTPUT_HANDLE, stdout, "w"},
                   {STD_ERROR_HANDLE, stderr, "w"}};
    for (const auto& s : streams) {
        HANDLE h = GetStdHandle(s.id);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) std::freopen("NUL", s.mode, s.stream);
    }
}

// The conversion loses nothing: an unpaired surrogate keeps its own three bytes, so that
// every name reaches the file calls as the command line held it.
char** platform_utf8_arguments(int argc, wchar_t** wide) {
    // Held for the run, as the runtime holds the arguments it hands to main.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < argc; i++) texts.push_back(win32_utf8(wide[i], std::wcslen(wide[i])));
    pointers.clear();
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

uint32_t platform_version() { return GetVersion(); }

void* platform_alloc_block(size_t size) {
    // Reserved and committed in one step: page-aligned and zero-filled.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool platform_lock_memory(void* addr, size_t size) { return VirtualLock(addr, size) != 0; }

bool platform_set_working_set(size_t min_bytes, size_t max_bytes) {
    return SetProcessWorkingSetSize(GetCurrentProcess(), min_bytes, max_bytes) != 0;
}

bool platform_process_times(platform_times* times) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
    // The current instant on the creation time's clock: UTC, to the millisecond.
    SYSTEMTIME now_utc;
    FILETIME now;
    GetSystemTime(&now_utc);
    SystemTimeToFileTime(&now_utc, &now);
    times->created = units(created);
    times->now = units(now);
    times->user = units(user);
    times->kernel = units(kernel);
    return true;
}
