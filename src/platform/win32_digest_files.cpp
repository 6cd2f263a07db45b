// Win32 digest-file services: temporaries beside the digest files, moved over them once
// written, and the console control handler that removes the live ones when the console
// ends the process (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown).
//
// The system runs the handler on a thread of its own, at any moment. One lock covers
// creating a temporary and listing it, and renaming or removing it and taking it off the
// list; the handler takes the lock, removes what is listed and ends the process without
// giving the lock back, so that no temporary appears after it has looked.
#include "platform.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

SRWLOCK live_lock = SRWLOCK_INIT;
// Held while a file's temporaries take their names; the handler waits for it, so that an
// ending leaves all of them renamed or none.
SRWLOCK commit_gate = SRWLOCK_INIT;
// Under live_lock: which slots are taken, and which of those name a file on disk.
bool slot_taken[PLATFORM_TEMP_MAX];
bool slot_live[PLATFORM_TEMP_MAX];
// A longer name could not be created anyway: the ANSI file calls take MAX_PATH at most.
char slot_name[PLATFORM_TEMP_MAX][MAX_PATH];

// Distinguishes the temporaries of one process; the process id tells processes apart.
unsigned temp_counter = 0;

// How often a taken temporary name (one left by an earlier process) is skipped for the next.
constexpr int NAME_ATTEMPTS = 100;

const char TEMP_TAG[] = "vorn-tmp";

bool fail(DWORD code) {
    SetLastError(code);
    return false;
}

// The longest name of one folder entry that the file systems of Windows take (NTFS, FAT
// with long names, exFAT, ReFS).
constexpr size_t MAX_COMPONENT_LENGTH = 255;

size_t last_component_length(const char* name) {
    size_t start = 0, i = 0;
    for (; name[i] != '\0'; i++)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') start = i + 1;
    return i - start;
}

struct locked {
    locked() { AcquireSRWLockExclusive(&live_lock); }
    ~locked() { ReleaseSRWLockExclusive(&live_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

int claim_slot() {
    locked hold;
    for (int i = 0; i < PLATFORM_TEMP_MAX; i++) {
        if (slot_taken[i]) continue;
        slot_taken[i] = true;
        return i;
    }
    return -1;
}

// Takes the slot off the list; the caller holds the lock.
void release_locked(platform_temp_file* temp) {
    slot_taken[temp->slot] = false;
    slot_live[temp->slot] = false;
    temp->slot = -1;
}

// The temporary's name for attempt `n`: the digest file's name with the tag, the process id
// and a counter appended; or the tag alone in the digest file's folder. False when even
// that does not fit.
bool temp_name(const char* name, bool short_form, unsigned n, char* out) {
    int len;
    const unsigned long pid = GetCurrentProcessId();
    if (!short_form) {
        len = std::snprintf(out, MAX_PATH, "%s.%s-%lu-%u", name, TEMP_TAG, pid, n);
    } else {
        int folder = static_cast<int>(std::strlen(name) - last_component_length(name));
        len = std::snprintf(out, MAX_PATH, "%.*s.%s-%lu-%u", folder, name, TEMP_TAG, pid, n);
    }
    return len >= 0 && len < MAX_PATH;
}

// Creates the file named in `slot` and lists it, in one step for the handler.
HANDLE create_live(int slot) {
    locked hold;
    // FILE_SHARE_DELETE: the handler can remove it while it is open.
    HANDLE h = CreateFileA(slot_name[slot], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) slot_live[slot] = true;
    return h;
}

BOOL WINAPI remove_temporaries_and_end(DWORD event) {
    (void)event;  // every event that reaches a console process ends it
    platform_clear_terminal_line();
    AcquireSRWLockExclusive(&commit_gate);  // kept, as the lock below
    AcquireSRWLockExclusive(&live_lock);  // kept: nothing is created or renamed any more
    for (int i = 0; i < PLATFORM_TEMP_MAX; i++)
        if (slot_live[i]) DeleteFileA(slot_name[i]);
    // The exit status of a process that the console ended; no stream is flushed, so no
    // half of a file's lines goes out.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

platform_temp_file::~platform_temp_file() { platform_temp_discard(this); }

bool platform_check_replaceable(const char* name, bool* exists) {
    *exists = false;
    // A name the volume cannot hold could be created by no rename either.
    if (last_component_length(name) > MAX_COMPONENT_LENGTH)
        return fail(ERROR_FILENAME_EXCED_RANGE);
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        // Nothing there: a missing folder is the temporary's failure to report.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? true : fail(code);
    }
    *exists = true;
    // A folder, or a link (a reparse point) of any kind, is not a file to replace.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return fail(ERROR_FILE_EXISTS);
    // A rename would replace a file that its owner made read-only; it stays as it is.
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
    // A file held open without FILE_SHARE_DELETE (the input itself, when this name is one of
    // its hard links) could not be replaced after the read either: the job fails now, with
    // every digest file as it was.
    HANDLE file = CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(GetLastError());
    CloseHandle(file);
    return true;
}

bool platform_temp_create(const char* name, platform_temp_file* temp) {
    int slot = claim_slot();
    if (slot < 0) return fail(ERROR_TOO_MANY_OPEN_FILES);
    bool short_form = false;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < NAME_ATTEMPTS;) {
        unsigned n;
        {
            locked hold;
            n = temp_counter++;
        }
        if (!temp_name(name, short_form, n, slot_name[slot])) {
            code = ERROR_FILENAME_EXCED_RANGE;
            if (short_form) break;
            short_form = true;
            continue;
        }
        HANDLE h = create_live(slot);
        if (h != INVALID_HANDLE_VALUE) {
            temp->handle = h;
            temp->slot = slot;
            return true;
        }
        code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
            attempt++;
            continue;
        }
        // The long name may be what the system refuses (a name or path too long, worded
        // differently by each system); the short one tells.
        if (short_form) break;
        short_form = true;
    }
    locked hold;
    slot_taken[slot] = false;
    return fail(code);
}

bool platform_temp_write(platform_temp_file* temp, const char* data, size_t len) {
    HANDLE h = static_cast<HANDLE>(temp->handle);
    size_t done = 0;
    while (done < len) {
        DWORD n = 0;
        if (!WriteFile(h, data + done, static_cast<DWORD>(len - done), &n, nullptr)) return false;
        if (n == 0) return fail(ERROR_DISK_FULL);
        done += n;
    }
    return true;
}

bool platform_temp_finish(platform_temp_file* temp, const char*) {
    if (temp->slot < 0 || temp->handle == nullptr) return fail(ERROR_INVALID_HANDLE);
    // A file system that reports a failed write only at the close reports it here.
    const bool closed = CloseHandle(static_cast<HANDLE>(temp->handle));
    const DWORD code = closed ? 0 : GetLastError();
    temp->handle = nullptr;
    if (closed) return true;
    locked hold;
    DeleteFileA(slot_name[temp->slot]);
    release_locked(temp);
    return fail(code);
}

bool platform_temp_commit(platform_temp_file* temp, const char* name) {
    if (temp->slot < 0 || temp->handle != nullptr) return fail(ERROR_INVALID_HANDLE);
    locked hold;
    DWORD code = 0;
    if (!MoveFileExA(slot_name[temp->slot], name, MOVEFILE_REPLACE_EXISTING)) {
        code = GetLastError();
        DeleteFileA(slot_name[temp->slot]);
    }
    release_locked(temp);
    return code == 0 ? true : fail(code);
}

void platform_hold_ending_signals() { AcquireSRWLockExclusive(&commit_gate); }

void platform_release_ending_signals() { ReleaseSRWLockExclusive(&commit_gate); }

bool platform_keep_if_same(const char* name, const char* data, size_t len) {
    // A link (a reparse point) opens as itself and is refused; FILE_WRITE_ATTRIBUTES sets the time.
    HANDLE file = CreateFileA(name, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool same = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                info.nFileSizeHigh == 0 && info.nFileSizeLow == len;
    char old[64];
    DWORD got = 0;
    same = same && len < sizeof old && ReadFile(file, old, sizeof old, &got, nullptr) && got == len &&
           std::memcmp(old, data, len) == 0;
    if (same) {
        SYSTEMTIME now;
        FILETIME stamp;
        GetSystemTime(&now);
        same = SystemTimeToFileTime(&now, &stamp) && SetFileTime(file, nullptr, nullptr, &stamp);
    }
    CloseHandle(file);
    return same;
}

void platform_temp_discard(platform_temp_file* temp) {
    if (temp->handle != nullptr) CloseHandle(static_cast<HANDLE>(temp->handle));
    temp->handle = nullptr;
    if (temp->slot < 0) return;
    locked hold;
    DeleteFileA(slot_name[temp->slot]);
    release_locked(temp);
}

void platform_install_signal_handlers() {
    // A process started with Ctrl-C ignored is not called for it, and stays that way.
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}
