// What the Linux platform files share: the identity of a file and the one rule for an
// advisory lock. Included by those files only, each of which defines _FILE_OFFSET_BITS 64
// before any system header, so that struct stat is the same type in all of them.
#pragma once
#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "define _FILE_OFFSET_BITS 64 before any include"
#endif

#include <sys/stat.h>

// True when the two are one file: the same device and inode.
inline bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What a lock asked for without waiting came to.
enum class LockResult {
    taken,     // held by this process until the descriptor is closed
    no_locks,  // the file system has none (ENOLCK, EINVAL, EOPNOTSUPP): go on unlocked
    refused,   // held by another (EWOULDBLOCK), or any other error: not known to be free
};

// Locks the file (or folder) open as fd for this process alone, without waiting; refused
// leaves errno as the lock set it. NFS, for one, refuses a lock asked for on a read-only
// descriptor with EBADF: such a file may well be another's.
LockResult lock_alone(int fd);
