// Device table and path resolution shared by the file calls and file commands.
#ifndef PLATFORM_SRC_FS_INTERNAL_H
#define PLATFORM_SRC_FS_INTERNAL_H

#include <platform/iosys.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
namespace fs {

struct Device {
    std::string name;
    std::string host;  // folder, or the backing file of a character device
    bool isChar = false;
    bool fat = false;
    std::atomic<long> blockSize{4096};
    std::atomic<bool> present{true};
    std::atomic<bool> readOnly{false};
    std::atomic<unsigned> generation{0};  // bumped on each removal
    std::atomic<int64_t> capacity{-1};
    std::atomic<int64_t> used{0};         // bytes in regular files, kept while capacity >= 0
    std::atomic<bool> writeCache{false};  // file bytes durable only once synced
    DEV_HDR hdr{nullptr};
};

struct Resolved {
    Device* dev = nullptr;
    std::string host;
    bool isRoot = false;
    // Whether the last component existed when the path was resolved, and its
    // lstat then (not filled for the device's root), so that callers need not
    // ask the host again.
    bool exists = false;
    struct stat st {};
};

enum Access { Read, Write };

// Resolves a unit path: 0, or -1 with errno (EINVAL null, ENOENT no device,
// ENODEV removed, EROFS write on a read-only volume, ELOOP a symbolic link met
// below the device's folder). The host path never leaves the device's folder:
// links are never followed, and the last component may be a link only with
// keepLink, for callers that act on the link itself (remove, rename).
int resolve(const char* path, Resolved& out, Access access, bool foldCase = true,
            bool keepLink = false);

// A name that does not exist yet may be created: 0, or -1 with EINVAL when a
// FAT volume refuses its last component.
int checkNewName(const Resolved& r);
// FAT refuses * ? < > | " : and control characters in names.
bool fatNameAllowed(const std::string& name);

// Name of the entry of the host folder dir that equals name in any case; ""
// if none. Large folders keep an index, told of the platform's own changes.
std::string findAnyCase(const std::string& dir, const std::string& name);
void noteAdded(const std::string& hostEntry);
void noteRemoved(const std::string& hostEntry);
void forgetFolderIndexes();

bool tracked(const Device* d);
// Reserves bytes of capacity; false (nothing reserved) when they do not fit.
bool reserve(Device* d, int64_t bytes);
void release(Device* d, int64_t bytes);
// Sum of the sizes of the regular files under a host path (itself included).
int64_t treeBytes(const std::string& host);

// Descriptor bookkeeping: which device an open descriptor belongs to.
void trackFd(int fd, Device* d, bool append);
void untrackFd(int fd);
// 0 and the device (or null for a descriptor of no device), or -1 with ENODEV.
int checkFd(int fd, Device** d, bool* append = nullptr);

bool alive(const Device* d, unsigned generation);

// The device mapped under name (normalised), or null.
Device* deviceNamed(const std::string& name);

}  // namespace fs
}  // namespace platform

#endif
