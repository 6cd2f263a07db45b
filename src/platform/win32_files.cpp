// Win32 file services: the uncached input, its size, its reads, the beginning of a small
// file, and the system's error texts. Errors stay in the calling thread's own Win32 last-error slot.
#include "platform.h"
#include "platform_shared.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

HANDLE handle_of(void* handle) { return static_cast<HANDLE>(handle); }

// Uncached reads must cover whole sectors into sector-aligned memory. The block buffers are
// page-aligned and sector sizes are powers of two, so requests in whole multiples of the
// larger of a page and the volume's sector size meet both.
constexpr uint32_t PAGE_UNIT = 4096;

uint32_t read_unit_for(const char* name) {
    char full[MAX_PATH + 1];
    char root[MAX_PATH + 1];
    DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (n == 0 || n >= sizeof full || !GetVolumePathNameA(full, root, sizeof root) ||
        !GetDiskFreeSpaceA(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters))
        return PAGE_UNIT;
    return bytes_per_sector > PAGE_UNIT ? bytes_per_sector : PAGE_UNIT;
}

bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

bool file_size(HANDLE h, uint64_t* size) {
    // INVALID_FILE_SIZE is also a real low half (of a size past 4 GiB); the last error,
    // cleared before, tells a failure apart from it.
    SetLastError(NO_ERROR);
    DWORD high = 0xFFFFFFFF;
    DWORD low = GetFileSize(h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

}  // namespace

// The system's own slot; fail() sets it after clean-up calls that may have changed it.
int platform_last_error() { return static_cast<int>(GetLastError()); }

void platform_set_last_error(int code) { SetLastError(static_cast<DWORD>(code)); }

void platform_error_text(int code, char* buf, size_t size) {
    if (size == 0 || own_error_text(code, buf, size)) return;
    char* text = nullptr;
    // IGNORE_INSERTS: some system texts hold %1-style inserts, and there are no arguments.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        std::snprintf(buf, size, "Unknown error %d", code);
        return;
    }
    // The console shows OEM characters; the system's texts come in the ANSI code page.
    CharToOemA(text, text);
    // The texts end in CR LF, and the diagnostic line brings its own line end.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) n--;
    copy_text(text, n, buf, size);
    LocalFree(text);
}

platform_file::~platform_file() { platform_close(this); }

// Never blocks, refuses directories, and refuses a regular file that another process has
// open for writing: here the share mode does, and the error is the system's own.
bool platform_open_uncached(const char* name, platform_file* file) {
    // Share mode FILE_SHARE_READ alone: a file that another process has open for writing
    // cannot be opened (ERROR_SHARING_VIOLATION), and nobody can open it for writing
    // while it is read. A directory cannot be opened without backup semantics.
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN |
                               FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file->handle = h;
    file->offset = 0;
    file->read_unit = read_unit_for(name);
    uint64_t size = 0;
    file->size_at_open = is_disk_file(h) && file_size(h, &size) ? size : UINT64_MAX;
    return true;
}

bool platform_file_size(const platform_file* file, uint64_t* size) {
    HANDLE h = handle_of(file->handle);
    // Pipes, consoles and other devices have no size to check the reading against.
    if (!is_disk_file(h)) return fail(ERROR_INVALID_FUNCTION);
    return file_size(h, size);
}

bool platform_read_block(platform_file* file, void* buf, uint32_t size, uint32_t* got) {
    DWORD n = 0;
    // Every read here is uncached: it asks for what is left of the file, in whole read units.
    const uint32_t wanted = uncached_request(file, file->read_unit, size);
    if (!ReadFile(handle_of(file->handle), buf, wanted, &n, nullptr)) return false;
    *got = n;
    file->offset += n;
    return true;
}

void platform_close(platform_file* file) {
    if (file->handle != nullptr) CloseHandle(handle_of(file->handle));
    file->handle = nullptr;
}

bool platform_file_stamp(const platform_file* file, platform_stamp* stamp) {
    HANDLE h = handle_of(file->handle);
    FILE_BASIC_INFO info;
    uint64_t size = 0;
    if (!is_disk_file(h) || !file_size(h, &size) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
        return false;
    // Both times count 100-nanosecond units.
    stamp->size = size;
    stamp->mtime_ns = info.LastWriteTime.QuadPart * 100;
    stamp->ctime_ns = info.ChangeTime.QuadPart * 100;
    return true;
}

// The share mode keeps writers out while the input is open: its stamp now is its stamp at
// open.
bool platform_file_stamp_at_open(const platform_file* file, platform_stamp* stamp) {
    return platform_file_stamp(file, stamp);
}

// The change watch of other systems has no counterpart here; the share mode keeps writers
// out while the input is open, and the file's stamp covers the rest.
// So the watch does nothing, and reports no change.
void platform_watch_start(platform_file* file) { (void)file; }

bool platform_watch_changed(platform_file* file) {
    (void)file;
    return false;
}

// Through links (no FILE_FLAG_OPEN_REPARSE_POINT), and without ever waiting on a pipe or
// device: one that is not a disk file is refused before any read.
platform_head_result platform_read_head(const char* name, unsigned char* buf, size_t size,
                                        size_t* got) {
    // Shared for reading and writing: a digest file that someone else holds open is still
    // read. A directory cannot be opened without backup semantics (access is denied).
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return missing ? PLATFORM_HEAD_MISSING : PLATFORM_HEAD_UNREADABLE;
    }
    DWORD code = is_disk_file(h) ? NO_ERROR : static_cast<DWORD>(PLATFORM_ERROR_NOT_REGULAR);
    size_t done = 0;
    while (code == NO_ERROR && done < size) {
        DWORD n = 0;
        if (!ReadFile(h, buf + done, static_cast<DWORD>(size - done), &n, nullptr)) {
            code = GetLastError();
        } else if (n == 0) {
            break;
        }
        done += n;
    }
    CloseHandle(h);
    if (code != NO_ERROR) {
        fail(code);
        return PLATFORM_HEAD_UNREADABLE;
    }
    *got = done;
    return PLATFORM_HEAD_READ;
}

size_t platform_folder_length(const char* name) { return folder_length(name, "\\/:"); }
