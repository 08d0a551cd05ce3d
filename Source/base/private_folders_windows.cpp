// Windows needs no private folders for the tables: see tb_folders_shielded.
#include "base/platform.h"

#include <cerrno>

const bool tb_folders_shielded = false;

int make_private_folder(char*, size_t, PrivateFolderFailures& failed) {
    failed = {1, {""}, {ENOSYS}, {-1, -1}};
    return -1;
}

bool link_file_into(int, const char*, const char*) {
    errno = ENOSYS;
    return false;
}

void remove_private_folder(int) {}

void sweep_private_folders() {}
