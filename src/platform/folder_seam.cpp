// The folder test seam behind platform_set_folder_hook and platform_fail_folder_open. The walk
// runs on the main thread alone, so plain variables do.
#include "folder_seam.h"

#include <string>

#include "platform.h"
#include "platform_shared.h"

namespace {

void (*folder_hook)(const char* entry, bool opened) = nullptr;
bool fail_armed = false;
std::string fail_entry;
int fail_code = 0;

}  // namespace

bool folder_seam_fails(const char* entry) {
    if (folder_hook != nullptr) folder_hook(entry, false);
    if (!fail_armed || fail_entry != entry) return false;
    fail(fail_code);
    return true;
}

void folder_seam_opened(const char* entry) {
    if (folder_hook != nullptr) folder_hook(entry, true);
}

void platform_set_folder_hook(void (*hook)(const char* entry, bool opened)) { folder_hook = hook; }

void platform_fail_folder_open(const char* entry, int code) {
    fail_armed = entry != nullptr;
    fail_entry = entry != nullptr ? entry : "";
    fail_code = code;
}
