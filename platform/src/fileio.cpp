// The unit's file system over host folders: devices, descriptors and streams.
#include <platform/fileio.h>
#include <platform/iosys.h>
#include <platform/sim.h>

#include "fault_points.h"
#include "fs_internal.h"
#include "write_journal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform {
namespace fs {

namespace {

// Device table: lookups take the shared lock, install and removeAllDevices the exclusive one. A
// replaced or removed Device moves to retired, so every Device pointer handed out stays valid.
struct Table {
    std::shared_mutex mutex;
    std::vector<Device*> devices;
    std::vector<Device*> retired;  // never freed: descriptors and headers may outlive them
};
// Allocated once and never destroyed, so the table stays usable from destructors that run at
// process exit.
Table& table() {
    static Table* t = new Table();
    return *t;
}

// Descriptors at or above 65536 are not tracked: trackFd ignores them and checkFd lets them pass
// as belonging to no device.
const int kMaxFds = 1 << 16;
// One slot per host descriptor number. A null dev marks a descriptor this layer does not track
// (closed, or the host's own), the generation is the device's generation at open time for alive to
// compare, and append feeds fsWrite's capacity estimate.
struct FdSlot {
    std::atomic<Device*> dev{nullptr};
    std::atomic<unsigned> generation{0};
    std::atomic<bool> append{false};
};
FdSlot* fdSlots() {
    static FdSlot* slots = new FdSlot[kMaxFds];
    return slots;
}

// Collapses runs of slashes and drops trailing ones: "//bd0///DATA/" becomes "/bd0/DATA", while
// "/" stays "/".
std::string normalizeName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Caller holds the table lock.
Device* findByName(const std::string& name) {
    for (Device* d : table().devices)
        if (d->name == name) return d;
    return nullptr;
}

// The device of a normalised path and the rest of the path after its name.
Device* deviceOf(const std::string& path, std::string* rest) {
    std::shared_lock<std::shared_mutex> lock(table().mutex);
    Device* best = nullptr;
    for (Device* d : table().devices) {
        const std::string& n = d->name;
        if (d->isChar) {
            // A character device matches only its exact name and loses to any block device that
            // also matches.
            if (path == n && best == nullptr) best = d;
            continue;
        }
        if (path.compare(0, n.size(), n) != 0) continue;
        if (path.size() != n.size() && path[n.size()] != '/' && n.back() != '/') continue;
        if (best == nullptr || best->isChar || n.size() > best->name.size()) best = d;
    }
    if (best != nullptr && rest != nullptr)
        *rest = best->isChar ? std::string() : path.substr(best->name.size());
    return best;
}

// The components of the path after the device name, "." dropped and ".."
// taking one back; false when ".." would go above the device's folder.
bool splitRest(const std::string& rest, std::vector<std::string>& parts) {
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t next = rest.find('/', pos);
        if (next == std::string::npos) next = rest.size();
        std::string part = rest.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return true;
}

}  // namespace

// A capacity of -1 turns accounting off; a null device is never accounted.
bool tracked(const Device* d) { return d != nullptr && d->capacity.load() >= 0; }

// Compare-and-swap loop: on a lost race, used is reloaded and the capacity check is repeated, so
// concurrent writers never push the total past capacity. A refusal leaves used unchanged; zero or
// negative amounts and devices without accounting always succeed.
bool reserve(Device* d, int64_t bytes) {
    if (!tracked(d) || bytes <= 0) return true;
    int64_t used = d->used.load();
    for (;;) {
        if (used + bytes > d->capacity.load()) return false;
        if (d->used.compare_exchange_weak(used, used + bytes)) return true;
    }
}

// A negative amount adds to the count, as copyFile's settling does when fewer bytes were written
// than the file held before.
void release(Device* d, int64_t bytes) {
    if (tracked(d) && bytes != 0) d->used.fetch_sub(bytes);
}

// Sums the sizes of regular files below host without following links; anything unreadable counts
// as 0. Used to seed a device's used count.
int64_t treeBytes(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return st.st_size;
    if (!S_ISDIR(st.st_mode)) return 0;
    int64_t sum = 0;
    DIR* d = opendir(host.c_str());
    if (d == nullptr) return 0;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        sum += treeBytes(host + "/" + e->d_name);
    }
    closedir(d);
    return sum;
}

// A null device counts as alive, so untracked descriptors always pass. setDevicePresent(false)
// raises the generation, so a descriptor opened before a removal stays dead after the device is
// put back.
bool alive(const Device* d, unsigned generation) {
    return d == nullptr || (d->present.load() && d->generation.load() == generation);
}

int resolve(const char* path, Resolved& out, Access access, bool foldCase, bool keepLink) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string norm = normalizeName(path);
    std::string rest;
    Device* d = deviceOf(norm, &rest);
    if (d == nullptr) {
        errno = ENOENT;
        return -1;
    }
    if (!d->present.load()) {
        errno = ENODEV;
        return -1;
    }
    if (access == Write && d->readOnly.load()) {
        errno = EROFS;
        return -1;
    }
    std::vector<std::string> parts;
    if (!splitRest(rest, parts)) {
        errno = ENOENT;  // never above the device's own folder
        return -1;
    }
    // Once a component is missing, it and everything after it are appended as given, with no
    // further lookups.
    std::string host = d->host;
    // Every component so far exists; a new name keeps its case, and so does what follows.
    bool exists = true;
    struct stat st {};
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string candidate = host + "/" + parts[i];
        if (exists) {
            if (lstat(candidate.c_str(), &st) != 0) {
                std::string other = d->fat && foldCase ? findAnyCase(host, parts[i]) : "";
                exists = !other.empty();
                if (exists) {
                    candidate = host + "/" + other;
                    exists = lstat(candidate.c_str(), &st) == 0;
                }
            }
            // A link could lead anywhere on the host.
            if (exists && S_ISLNK(st.st_mode) && !(keepLink && i + 1 == parts.size())) {
                errno = ELOOP;
                return -1;
            }
        }
        host = std::move(candidate);
    }
    out.dev = d;
    out.host = std::move(host);
    // For the device folder itself exists stays true but st is the zeroed value, so callers lstat
    // the folder when they need it.
    out.isRoot = parts.empty();
    out.exists = exists;
    out.st = st;
    return 0;
}

// dev is stored last, after the generation and append flag, so a checkFd that sees the device also
// sees the generation it was opened with.
void trackFd(int fd, Device* d, bool append) {
    if (fd < 0 || fd >= kMaxFds) return;
    FdSlot& s = fdSlots()[fd];
    s.generation.store(d != nullptr ? d->generation.load() : 0);
    s.append.store(append);
    s.dev.store(d);
}

// Only the device is cleared; the next trackFd for this number overwrites the rest.
void untrackFd(int fd) {
    if (fd < 0 || fd >= kMaxFds) return;
    fdSlots()[fd].dev.store(nullptr);
}

// Only a new name on a FAT volume is checked, and only its last host component; a refused name
// fails with EINVAL.
int checkNewName(const Resolved& r) {
    if (!r.dev->fat || r.isRoot || r.exists) return 0;
    if (!fatNameAllowed(r.host.substr(r.host.find_last_of('/') + 1))) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// A negative descriptor gives EBADF, and one whose device was removed since it was opened gives
// ENODEV. Untracked descriptors pass with *d null; whether the descriptor is open at all is left
// to the host call that follows.
int checkFd(int fd, Device** d, bool* append) {
    *d = nullptr;
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (fd >= kMaxFds) return 0;
    FdSlot& s = fdSlots()[fd];
    Device* dev = s.dev.load();
    if (dev != nullptr && !alive(dev, s.generation.load())) {
        errno = ENODEV;
        return -1;
    }
    *d = dev;
    if (append != nullptr) *append = s.append.load();
    return 0;
}

}  // namespace fs

// ---- Controls -----------------------------------------------------------------------

using fs::Device;

// Exact match on the normalised name, with no prefix matching.
Device* fs::deviceNamed(const std::string& name) {
    std::shared_lock<std::shared_mutex> lock(fs::table().mutex);
    return fs::findByName(fs::normalizeName(name));
}

// hdr.name points into d's own name string, which lives as long as d. A device of the same name is
// replaced in place, so it keeps its position in iosNextDevGet's order, and its journal is
// forgotten. Returns true in every case.
static bool install(Device* d) {
    d->hdr.name = d->name.c_str();
    fs::forgetFolderIndexes();
    std::unique_lock<std::shared_mutex> lock(fs::table().mutex);
    for (Device*& old : fs::table().devices) {
        if (old->name == d->name) {
            fs::journalForget(old);
            fs::table().retired.push_back(old);
            old = d;
            return true;
        }
    }
    fs::table().devices.push_back(d);
    return true;
}

// For example, a host folder already holding 3 MB mapped with a capacity of 4 MB leaves 1 MB free.
// A block size of zero or less becomes 4096, and trailing slashes of the host folder are dropped.
bool addDevice(const std::string& name, const std::string& hostFolder,
               const DeviceOptions& options) {
    struct stat st;
    if (name.empty() || stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    Device* d = new (std::nothrow) Device();
    if (d == nullptr) return false;
    d->name = fs::normalizeName(name);
    d->host = hostFolder;
    while (d->host.size() > 1 && d->host.back() == '/') d->host.pop_back();
    d->fat = options.fat;
    d->writeCache.store(options.writeCache);
    d->blockSize.store(options.blockSize > 0 ? options.blockSize : 4096);
    if (options.capacity >= 0) {
        d->used.store(fs::treeBytes(d->host));
        d->capacity.store(options.capacity);
    }
    return install(d);
}

// The name is taken as given, not normalised as addDevice does, and deviceOf matches it only
// exactly; the host file need not exist yet, since fsOpen creates it.
bool addCharDevice(const std::string& name, const std::string& hostFile) {
    if (name.empty() || hostFile.empty()) return false;
    Device* d = new (std::nothrow) Device();
    if (d == nullptr) return false;
    d->name = name;
    d->host = hostFile;
    d->isChar = true;
    return install(d);
}

// Unit paths fail with ENOENT afterwards. Descriptors opened earlier keep their retired device,
// which stays present, so checkFd still passes them.
void removeAllDevices() {
    fs::forgetFolderIndexes();
    std::unique_lock<std::shared_mutex> lock(fs::table().mutex);
    auto& t = fs::table();
    for (Device* d : t.devices) fs::journalForget(d);
    t.retired.insert(t.retired.end(), t.devices.begin(), t.devices.end());
    t.devices.clear();
}

// The generation rises only when a present device goes absent, so repeated removals count once and
// putting the device back does not revive old descriptors.
bool setDevicePresent(const std::string& name, bool present) {
    Device* d = fs::deviceNamed(name);
    if (d == nullptr) return false;
    if (!present && d->present.load()) d->generation.fetch_add(1);
    d->present.store(present);
    return true;
}

bool setDeviceReadOnly(const std::string& name, bool readOnly) {
    Device* d = fs::deviceNamed(name);
    if (d == nullptr) return false;
    d->readOnly.store(readOnly);
    return true;
}

bool isDeviceReadOnly(const std::string& name) {
    Device* d = fs::deviceNamed(name);
    return d != nullptr && d->readOnly.load();
}

// Character devices are refused. Any negative value removes the limit; setting a limit recounts
// used from the files on the host, replacing the running count.
bool setDeviceCapacity(const std::string& name, int64_t capacity) {
    Device* d = fs::deviceNamed(name);
    if (d == nullptr || d->isChar) return false;
    if (capacity < 0) {
        d->capacity.store(-1);
        return true;
    }
    d->used.store(fs::treeBytes(d->host));
    d->capacity.store(capacity);
    return true;
}

bool setDeviceBlockSize(const std::string& name, long blockSize) {
    Device* d = fs::deviceNamed(name);
    if (d == nullptr || blockSize <= 0) return false;
    d->blockSize.store(blockSize);
    return true;
}

// For an absent device the host path is built by plain joining, with no case folding and no link
// check; for a present one, resolve is used without case folding. Both give "" for ".." above the
// device folder.
std::string hostPath(const std::string& unitPath) {
    std::string norm = fs::normalizeName(unitPath);
    if (fs::deviceOf(norm, nullptr) == nullptr) return std::string();
    fs::Resolved r;
    // Presence does not matter here: resolve against the mapping only.
    std::string rest;
    Device* d = fs::deviceOf(norm, &rest);
    if (!d->present.load()) {
        std::vector<std::string> parts;
        if (!fs::splitRest(rest, parts)) return std::string();
        std::string host = d->host;
        for (const std::string& part : parts) host += "/" + part;
        return host;
    }
    if (fs::resolve(unitPath.c_str(), r, fs::Read, false) != 0) return std::string();
    return r.host;
}

// With accounting, the figure is capacity minus used, never below 0; without it, the host's free
// space for an ordinary user, in fragment-size units.
int64_t freeBytes(const std::string& unitPath) {
    fs::Resolved r;
    if (fs::resolve(unitPath.c_str(), r, fs::Read, false) != 0 || r.dev->isChar) return -1;
    if (fs::tracked(r.dev)) {
        int64_t left = r.dev->capacity.load() - r.dev->used.load();
        return left > 0 ? left : 0;
    }
    struct statvfs sv;
    if (statvfs(r.dev->host.c_str(), &sv) != 0) return -1;
    return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

}  // namespace platform

using platform::fs::Device;
using platform::fs::Resolved;
namespace fs = platform::fs;

// ---- Descriptors ------------------------------------------------------------------------

static bool writeIntent(int flags) {
    // An open that could create, truncate or append counts as a write even with O_RDONLY, so a
    // read-only volume refuses it with EROFS.
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// The Create fault fires before the path is resolved, so an action that pulls the device out makes
// this very open fail. A character device is always opened appending and created if missing, with
// every flag but the access mode dropped, and skips every check below.
int fsOpen(const char* path, int flags, int mode) {
    (void)mode;  // FAT volumes have no permission bits
    if (fs::faultsArmed() && (flags & O_CREAT) != 0) fs::faultAt(platform::FaultOp::Create, path);
    Resolved r;
    if (fs::resolve(path, r, writeIntent(flags) ? fs::Write : fs::Read) != 0) return -1;
    int fd;
    if (r.dev->isChar) {
        fd = ::open(r.host.c_str(), (flags & O_ACCMODE) | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) fs::trackFd(fd, r.dev, true);
        return fd;
    }
    struct stat before = r.st;
    // resolve gives the device folder a zeroed stat, so the folder itself is looked up here.
    bool existed = r.isRoot ? ::lstat(r.host.c_str(), &before) == 0 : r.exists;
    bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (existed && S_ISREG(before.st_mode) && writes && (before.st_mode & S_IWUSR) == 0) {
        errno = EACCES;  // the read-only attribute, honoured even for a privileged user
        return -1;
    }
    if (!existed && (flags & O_CREAT) != 0 && fs::checkNewName(r) != 0) return -1;
    // Truncated only once known to be no hard link to a file elsewhere.
    bool truncates = (flags & O_TRUNC) != 0 && writes;
    // O_TRUNC is held back until the hard-link test below; the host file is created with 0666
    // whatever mode was asked.
    fd = ::open(r.host.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    struct stat opened;
    int err = 0;
    if (::fstat(fd, &opened) != 0)
        err = errno;
    else if (writes && S_ISREG(opened.st_mode) && opened.st_nlink > 1)
        err = EMLINK;  // writing would change the file's other names too
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    // On a write-cached device the journal hears of a write open before any truncation: by host
    // path for a file that already existed, by descriptor for one this call created, which lets
    // cutPower put the content back.
    if (writes && S_ISREG(opened.st_mode) && r.dev->writeCache.load(std::memory_order_relaxed)) {
        if (existed)
            fs::journalKeep(r.dev, r.host);
        else
            fs::journalCreated(r.dev, fd);
    }
    // An empty file is left alone: a truncation to zero makes the host's file
    // system write the file out when it is closed, which costs every new file
    // a disk write.
    if (truncates && S_ISREG(opened.st_mode) && opened.st_size > 0) {
        if (::ftruncate(fd, 0) != 0) {
            err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        // The truncated bytes leave the used count: opening a 5000-byte file with "w" frees 5000
        // bytes.
        fs::release(r.dev, opened.st_size);
    }
    if (!existed && r.dev->fat) fs::noteAdded(r.host);
    // The append flag makes fsWrite place each write at the end of the file when it sizes the
    // reservation.
    fs::trackFd(fd, r.dev, (flags & O_APPEND) != 0);
    // The path is kept only while points are armed; a descriptor opened otherwise is matched by
    // its device name alone.
    if (fs::faultsArmed()) fs::faultNoteOpened(fd, path);
    return fd;
}

int fsCreat(const char* path, int mode) { return fsOpen(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

// Untracked before the host close, so when the host reuses the number it starts with no stale
// device.
int fsClose(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    fs::untrackFd(fd);
    if (fs::faultsArmed()) fs::faultNoteClosed(fd);
    return ::close(fd);
}

// The Read fault runs before the real check, so an action that pulls the device out makes this
// read fail with ENODEV. A null buffer with a nonzero count, or a count above SSIZE_MAX, gives
// EINVAL.
ssize_t fsRead(int fd, void* buffer, size_t count) {
    if (fs::faultsArmed()) {
        Device* owner;
        if (fs::checkFd(fd, &owner) == 0) fs::faultAtTransfer(platform::FaultOp::Read, fd, owner);
    }
    Device* d;
    if (fs::checkFd(fd, &d) != 0) return -1;
    if ((buffer == nullptr && count > 0) || count > static_cast<size_t>(SSIZE_MAX)) {
        errno = EINVAL;  // a negative size passed as a size_t
        return -1;
    }
    return ::read(fd, buffer, count);
}

// The checks match fsRead. A descriptor opened before its volume became read-only still fails with
// EROFS.
ssize_t fsWrite(int fd, const void* buffer, size_t count) {
    if (fs::faultsArmed()) {
        Device* owner;
        if (fs::checkFd(fd, &owner) == 0) fs::faultAtTransfer(platform::FaultOp::Write, fd, owner);
    }
    Device* d;
    bool append = false;
    if (fs::checkFd(fd, &d, &append) != 0) return -1;
    if ((buffer == nullptr && count > 0) || count > static_cast<size_t>(SSIZE_MAX)) {
        errno = EINVAL;
        return -1;
    }
    if (d != nullptr && !d->isChar && d->readOnly.load()) {
        errno = EROFS;
        return -1;
    }
    // Growth past the current end is reserved before writing. For a 1000-byte file at position 800
    // with count 500, 300 is reserved; a write of 100 bytes keeps none of it, a full write keeps
    // all 300, and a failed write gives all 300 back.
    int64_t growth = 0, offset = 0, size = 0;
    if (fs::tracked(d) && count > 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return -1;
        size = st.st_size;
        offset = append ? size : ::lseek(fd, 0, SEEK_CUR);
        // When the position cannot be read, the write is assumed to go at the end of the file.
        if (offset < 0) offset = size;
        growth = offset + static_cast<int64_t>(count) - size;
        if (growth < 0) growth = 0;
        if (!fs::reserve(d, growth)) {
            errno = ENOSPC;
            return -1;
        }
    }
    ssize_t n = ::write(fd, buffer, count);
    if (growth > 0) {
        int64_t actual = n > 0 ? offset + n - size : 0;
        if (actual < 0) actual = 0;
        fs::release(d, growth - actual);
    }
    return n;
}

off_t fsLseek(int fd, off_t offset, int whence) {
    Device* d;
    if (fs::checkFd(fd, &d) != 0) return -1;
    return ::lseek(fd, offset, whence);
}

// For a tracked descriptor, character devices included, st_blksize is the device's block size; a
// null st is checked only after the descriptor.
int fsFstat(int fd, struct stat* st) {
    Device* d;
    if (fs::checkFd(fd, &d) != 0) return -1;
    if (st == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (::fstat(fd, st) != 0) return -1;
    if (d != nullptr) st->st_blksize = d->blockSize.load();
    return 0;
}

// ---- Streams ----------------------------------------------------------------------------

namespace {

// Every fill or flush of this 64 KiB buffer is one fsRead or fsWrite, which is what Read and Write
// fault points count for streams.
const size_t kStreamBuffer = 64 * 1024;

// Owns the descriptor and the stream's buffer; cookieClose frees both when the stream is closed.
struct Cookie {
    int fd;
    char buffer[kStreamBuffer];
};

// A failed read returns -1, which marks the stream in error.
ssize_t cookieRead(void* c, char* buf, size_t size) {
    ssize_t n = fsRead(static_cast<Cookie*>(c)->fd, buf, size);
    return n < 0 ? -1 : n;
}

ssize_t cookieWrite(void* c, const char* buf, size_t size) {
    ssize_t n = fsWrite(static_cast<Cookie*>(c)->fd, buf, size);
    return n < 0 ? 0 : n;  // 0 marks the stream in error, errno tells why
}

// The 64-bit stream offset is narrowed to off_t for fsLseek.
int cookieSeek(void* c, off64_t* offset, int whence) {
    off_t r = fsLseek(static_cast<Cookie*>(c)->fd, static_cast<off_t>(*offset), whence);
    if (r < 0) return -1;
    *offset = r;
    return 0;
}

// The cookie, and with it the stream buffer, is freed even when fsClose fails, whose result fclose
// returns.
int cookieClose(void* c) {
    Cookie* cookie = static_cast<Cookie*>(c);
    int rc = fsClose(cookie->fd);
    delete cookie;
    return rc;
}

}  // namespace

// Only the first letter picks the opening; '+' counts anywhere, 'b' is ignored and 'x' adds
// O_EXCL. So "rb+" opens O_RDWR, and "wx" opens O_WRONLY|O_CREAT|O_TRUNC|O_EXCL.
FILE* fsFopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = strchr(mode, '+') != nullptr;
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    if (strchr(mode, 'x') != nullptr) flags |= O_EXCL;
    Cookie* cookie = new (std::nothrow) Cookie;
    if (cookie == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    cookie->fd = fsOpen(path, flags, 0666);
    if (cookie->fd < 0) {
        int err = errno;
        delete cookie;
        errno = err;
        return nullptr;
    }
    // The file is already open, so the stream gets only its letter and a possible '+', such as
    // "r+" or "w".
    char cookieMode[4] = {mode[0], plus ? '+' : '\0', '\0', '\0'};
    cookie_io_functions_t io = {cookieRead, cookieWrite, cookieSeek, cookieClose};
    FILE* f = fopencookie(cookie, cookieMode, io);
    // On failure the descriptor is closed and the cookie freed, keeping fopencookie's errno.
    if (f == nullptr) {
        int err = errno;
        fsClose(cookie->fd);
        delete cookie;
        errno = err;
        return nullptr;
    }
    // The stream uses the buffer inside the cookie, fully buffered.
    setvbuf(f, cookie->buffer, _IOFBF, kStreamBuffer);
    return f;
}

// ---- Paths ------------------------------------------------------------------------------

DIR* fsOpendir(const char* path) {
    // Links anywhere in the path fail with ELOOP; entries are read with the host's own spelling.
    Resolved r;
    if (fs::resolve(path, r, fs::Read) != 0) return nullptr;
    return ::opendir(r.host.c_str());
}

// A bad path's errno comes before the null st check; st_blksize is replaced except for character
// devices.
int fsStat(const char* path, struct stat* st) {
    Resolved r;
    if (fs::resolve(path, r, fs::Read) != 0) return -1;
    if (st == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (::stat(r.host.c_str(), st) != 0) return -1;
    if (!r.dev->isChar) st->st_blksize = r.dev->blockSize.load();
    return 0;
}

// The Mkdir fault fires before resolving. The mode is ignored and the host folder gets 0777; an
// existing name fails in the host mkdir.
int fsMkdir(const char* path, int mode) {
    (void)mode;
    if (fs::faultsArmed()) fs::faultAt(platform::FaultOp::MakeDir, path);
    Resolved r;
    if (fs::resolve(path, r, fs::Write) != 0) return -1;
    if (fs::checkNewName(r) != 0) return -1;
    if (::mkdir(r.host.c_str(), 0777) != 0) return -1;
    if (r.dev->fat) fs::noteAdded(r.host);
    return 0;
}

static void noteRenamed(const Resolved& from, const Resolved& to) {
    if (from.dev->fat) fs::noteRemoved(from.host);
    if (to.dev->fat) fs::noteAdded(to.host);
}

// The fault is counted on the old path. Both paths keep a final link, so a link is renamed itself.
// Within one device only a replaced file's bytes are freed; across devices the moved tree is
// reserved at the destination net of what it replaces. For example, moving a 3000-byte file onto a
// 1000-byte one on another device reserves 2000 there, then frees 3000 at the source.
int fsRename(const char* oldPath, const char* newPath) {
    if (fs::faultsArmed()) fs::faultAt(platform::FaultOp::Rename, oldPath);
    Resolved from, to;
    if (fs::resolve(oldPath, from, fs::Write, true, true) != 0) return -1;
    if (fs::resolve(newPath, to, fs::Write, true, true) != 0) return -1;
    if (fs::checkNewName(to) != 0) return -1;
    if (from.isRoot || to.isRoot) {
        errno = EBUSY;
        return -1;
    }
    struct stat src, dst;
    if (::lstat(from.host.c_str(), &src) != 0) return -1;
    bool replaces = ::lstat(to.host.c_str(), &dst) == 0;
    // Same entry: on FAT the new spelling only changes case, and an identical host path succeeds
    // with nothing done.
    if (replaces && dst.st_ino == src.st_ino && dst.st_dev == src.st_dev) {
        // The same entry under another case (FAT): rename to the new spelling.
        if (from.host == to.host) return 0;
        if (::rename(from.host.c_str(), to.host.c_str()) != 0) return -1;
        noteRenamed(from, to);
        return 0;
    }
    int64_t replaced = replaces && S_ISREG(dst.st_mode) ? dst.st_size : 0;
    int64_t moved = 0;
    bool crossing = from.dev != to.dev;
    if (crossing) {
        moved = fs::treeBytes(from.host);
        if (!fs::reserve(to.dev, moved - replaced)) {
            errno = ENOSPC;
            return -1;
        }
    }
    if (::rename(from.host.c_str(), to.host.c_str()) != 0) {
        int err = errno;
        // A failed rename gives back the destination's reservation, keeping rename's errno.
        if (crossing) fs::release(to.dev, moved - replaced);
        errno = err;
        return -1;
    }
    if (crossing)
        fs::release(from.dev, moved);
    else
        fs::release(to.dev, replaced);
    noteRenamed(from, to);
    return 0;
}

// Folders are refused with EISDIR, a link is removed itself, and only a regular file frees its
// bytes.
int fsUnlink(const char* path) {
    if (fs::faultsArmed()) fs::faultAt(platform::FaultOp::Remove, path);
    Resolved r;
    if (fs::resolve(path, r, fs::Write, true, true) != 0) return -1;
    struct stat st;
    if (::lstat(r.host.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (::unlink(r.host.c_str()) != 0) return -1;
    if (S_ISREG(st.st_mode)) fs::release(r.dev, st.st_size);
    if (r.dev->fat) fs::noteRemoved(r.host);
    return 0;
}

// Without keepLink a link fails with ELOOP; the device folder gives EBUSY, and a non-empty folder
// fails in the host rmdir.
int fsRmdir(const char* path) {
    if (fs::faultsArmed()) fs::faultAt(platform::FaultOp::Remove, path);
    Resolved r;
    if (fs::resolve(path, r, fs::Write) != 0) return -1;
    if (r.isRoot) {
        errno = EBUSY;
        return -1;
    }
    if (::rmdir(r.host.c_str()) != 0) return -1;
    if (r.dev->fat) fs::noteRemoved(r.host);
    return 0;
}

// No fault point here: the fsRmdir or fsUnlink chosen counts one Remove, and resolves the path
// again.
int fsRemove(const char* path) {
    Resolved r;
    if (fs::resolve(path, r, fs::Write, true, true) != 0) return -1;
    struct stat st;
    if (::lstat(r.host.c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? fsRmdir(path) : fsUnlink(path);
}

// With accounting, capacity and capacity minus used are split into device blocks: capacity
// 10000000, used 2000000 and blocks of 4096 give f_blocks 2441 and f_bfree 1953. Without it, host
// figures in fragment-size units are used. f_bavail always equals f_bfree; character devices give
// EINVAL.
int fsStatfs(const char* path, struct unit_statfs* st) {
    Resolved r;
    if (fs::resolve(path, r, fs::Read) != 0) return -1;
    if (st == nullptr || r.dev->isChar) {
        errno = EINVAL;
        return -1;
    }
    long bsize = r.dev->blockSize.load();
    int64_t total, free;
    if (fs::tracked(r.dev)) {
        total = r.dev->capacity.load();
        free = total - r.dev->used.load();
        if (free < 0) free = 0;
    } else {
        struct statvfs sv;
        if (::statvfs(r.dev->host.c_str(), &sv) != 0) return -1;
        total = static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
        free = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
    }
    st->f_bsize = bsize;
    st->f_blocks = static_cast<long>(total / bsize);
    st->f_bfree = static_cast<long>(free / bsize);
    st->f_bavail = st->f_bfree;
    return 0;
}

// ---- I/O system -------------------------------------------------------------------------

namespace {
// The descriptors that ioGlobalStdGet reports for standard input, output and error, starting as 0,
// 1 and 2.
std::atomic<int> g_std[3] = {{0}, {1}, {2}};
}

// Null gives the first device's header; a header gives the next one in table order; the last, an
// unknown or a retired one gives null. The pointer stays valid after the lock is dropped, since
// devices are never freed.
DEV_HDR* iosNextDevGet(DEV_HDR* device) {
    auto& t = platform::fs::table();
    std::shared_lock<std::shared_mutex> lock(t.mutex);
    if (t.devices.empty()) return nullptr;
    if (device == nullptr) return &t.devices.front()->hdr;
    for (size_t i = 0; i + 1 < t.devices.size(); ++i)
        if (&t.devices[i]->hdr == device) return &t.devices[i + 1]->hdr;
    return nullptr;
}

// An index outside 0 to 2 is ignored, and fd is stored without any check.
void ioGlobalStdSet(int stdFd, int fd) {
    if (stdFd >= 0 && stdFd <= 2) g_std[stdFd].store(fd);
}

// An index outside 0 to 2 gives EINVAL.
int ioGlobalStdGet(int stdFd) {
    if (stdFd < 0 || stdFd > 2) {
        errno = EINVAL;
        return -1;
    }
    return g_std[stdFd].load();
}
