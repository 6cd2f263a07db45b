// The folder test seam, shared by the platform layers: a hook around each open of a folder
// entry, and an armed failure of such opens.
#pragma once

// Runs the hook before the open of `entry`; true (with the armed code as the last error)
// when that open is to fail.
bool folder_seam_fails(const char* entry);
// Runs the hook after `entry` was opened.
void folder_seam_opened(const char* entry);
