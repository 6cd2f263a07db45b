// Win32 digest-file services: temporaries beside the digest files, moved over them once
// written, and the console control handler that removes the live ones when the console
// ends the process (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown).
//
// The system runs the handler on a thread of its own, at any moment. One lock covers
// creating a temporary and listing it, and renaming or removing it and taking it off the
// list; the handler takes the lock, removes what is listed and ends the process without
// giving the lock back, so that no temporary appears after it has looked.
#include "platform.h"
#include "platform_shared.h"

#include <cstring>

#include <windows.h>

namespace {

SRWLOCK live_lock = SRWLOCK_INIT;
// Held, shared, by each job thread while its file's temporaries take their names (with -j
// several at once); the handler takes it exclusively, so it waits for all of them and an
// ending leaves each file's digest files all renamed or none.
SRWLOCK commit_gate = SRWLOCK_INIT;
// Under live_lock: which slots are taken, and which of those name a file on disk.
bool slot_taken[PLATFORM_TEMP_MAX];
bool slot_live[PLATFORM_TEMP_MAX];
// A longer name could not be created anyway: the ANSI file calls take MAX_PATH at most.
char slot_name[PLATFORM_TEMP_MAX][MAX_PATH];

// The longest name of one folder entry that the file systems of Windows take (NTFS, FAT
// with long names, exFAT, ReFS).
constexpr size_t MAX_COMPONENT_LENGTH = 255;

// What ends a folder in a path here: either slash, or the colon of a drive.
const char SEPARATORS[] = "\\/:";

size_t last_component_length(const char* name) {
    return std::strlen(name) - folder_length(name, SEPARATORS);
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

// *exists tells whether there was a file of that name; a link counts as no regular file.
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
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS;) {
        if (!temp_name(name, short_form, SEPARATORS, GetCurrentProcessId(), slot_name[slot],
                       MAX_PATH)) {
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

// No permission bits pass to the new file here: the one that keeps a file from being
// replaced, read-only, has refused it before (platform_check_replaceable).
bool platform_temp_finish(platform_temp_file* temp, const char*) {
    if (temp->slot < 0 || temp->handle == nullptr) return fail(ERROR_INVALID_HANDLE);
    // A file system that reports a failed write only at the close reports it here, and the
    // temporary is then removed.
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

// The console events that end the process wait for the gate, so that one arriving while a
// file's temporaries take their names ends the process only after all of them have. Called
// on a job's thread, once per file (never nested).
void platform_hold_ending_signals() { AcquireSRWLockShared(&commit_gate); }

void platform_release_ending_signals() { ReleaseSRWLockShared(&commit_gate); }

// The modification time is set to now as a rewrite would set it.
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

// The console events (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown) remove the
// live temporaries and then end the process.
void platform_install_signal_handlers() {
    // A process started with Ctrl-C ignored is not called for it, and stays that way.
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}
