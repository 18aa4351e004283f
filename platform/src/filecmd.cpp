// File commands of the unit's shell: copy, move, delete, attributes.
#include <platform/filecmd.h>
#include <platform/fileio.h>

#include "fs_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fs = platform::fs;
using fs::Device;
using fs::Resolved;

namespace {

// Each pass of the copy loop moves at most this many bytes (1 MiB), so a device pulled out
// mid-copy is noticed within one chunk; the fallback buffer has the same size.
const size_t kChunk = 1 << 20;

// Copies in chunks so that a removal in the middle stops the copy.
int copyData(int in, int out, Device* src, unsigned srcGen, Device* dst, unsigned dstGen) {
    // The copy first tries copy_file_range; once that reports it cannot copy between these two
    // files, fast stays false for the rest of this copy and sendfile is used. When sendfile cannot
    // either, each chunk goes through read and write using a buffer kept per thread.
    bool fast = true;
    static thread_local char* buffer = nullptr;
    for (;;) {
        // Checked before every chunk: a device that was removed, or removed and put back (its
        // generation changed), ends the copy with ENODEV and leaves the destination partly
        // written.
        if (!fs::alive(src, srcGen) || !fs::alive(dst, dstGen)) {
            errno = ENODEV;
            return -1;
        }
        ssize_t n = -1;
        if (fast) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                fast = false;
        }
        if (!fast) {
            n = ::sendfile(out, in, nullptr, kChunk);
            // -2 is a marker of this loop only, kept apart from -1, that selects the read/write
            // path below; sendfile is tried again on the next chunk.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) n = -2;
        }
        if (n == -2) {
            // Allocated on first need and kept for the life of the thread, so later copies reuse
            // it.
            if (buffer == nullptr) buffer = new (std::nothrow) char[kChunk];
            if (buffer == nullptr) {
                errno = ENOMEM;
                return -1;
            }
            n = ::read(in, buffer, kChunk);
            if (n > 0) {
                ssize_t done = 0;
                while (done < n) {
                    ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
                    // Short writes are retried from where they stopped; a failing write ends the
                    // copy with write's errno.
                    if (w < 0) return -1;
                    done += w;
                }
            }
        }
        if (n < 0) {
            // An interrupted call repeats the same chunk; any other error ends the copy.
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero bytes means the source is exhausted and the copy succeeded; any positive count goes
        // round for the next chunk.
        if (n == 0) return 0;
    }
}

// Resolving the destination for writing makes a read-only volume fail with EROFS before anything
// is opened; the two generations read here are the ones copyData checks against.
int copyFile(const char* source, const char* destination) {
    Resolved from, to;
    if (fs::resolve(source, from, fs::Read) != 0) return -1;
    if (fs::resolve(destination, to, fs::Write) != 0) return -1;
    unsigned fromGen = from.dev->generation.load(), toGen = to.dev->generation.load();
    // O_NOFOLLOW makes a link given as the source fail instead of copying whatever it points to.
    int in = ::open(from.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return -1;
    struct stat src;
    if (::fstat(in, &src) != 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return -1;
    }
    if (S_ISDIR(src.st_mode)) {
        ::close(in);
        errno = EISDIR;
        return -1;
    }
    struct stat dst;
    int64_t previous = 0;
    // Whether the destination exists decides the FAT name check, the refusal tests below and how
    // much of its old size counts against the new copy.
    bool existed = ::lstat(to.host.c_str(), &dst) == 0;
    if (!existed && fs::checkNewName(to) != 0) {
        ::close(in);
        return -1;
    }
    if (existed) {
        // This is true, for example, when a file is copied onto itself under another case on a FAT
        // volume.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            // Truncating the destination would destroy the source.
            ::close(in);
            errno = EINVAL;
            return -1;
        }
        if (S_ISREG(dst.st_mode)) {
            // The same refusals as fsOpen: a file with the read-only attribute gives EACCES, and
            // one with other hard links gives EMLINK.
            if ((dst.st_mode & S_IWUSR) == 0 || dst.st_nlink > 1) {
                ::close(in);
                errno = (dst.st_mode & S_IWUSR) == 0 ? EACCES : EMLINK;
                return -1;
            }
            previous = dst.st_size;
        }
    }
    // Only growth is reserved: a 10000-byte source over a 4000-byte destination reserves 6000; a
    // source smaller than the destination reserves 0.
    int64_t reserved = src.st_size - previous;
    if (reserved < 0) reserved = 0;
    if (!fs::reserve(to.dev, reserved)) {
        ::close(in);
        errno = ENOSPC;
        return -1;
    }
    // The destination is truncated only here, after every refusal test has passed.
    int out = ::open(to.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0) {
        int err = errno;
        ::close(in);
        fs::release(to.dev, reserved);
        errno = err;
        return -1;
    }
    if (!existed && to.dev->fat) fs::noteAdded(to.host);
    int rc = copyData(in, out, from.dev, fromGen, to.dev, toGen);
    int err = errno;
    struct stat done;
    // Settling uses the size actually on disk. With reserved 6000 and previous 4000, a copy
    // stopped at 3000 bytes releases 6000 - (3000 - 4000) = 7000, so the count drops by 1000 from
    // before the copy; if fstat fails, now counts as 0.
    int64_t now = ::fstat(out, &done) == 0 ? done.st_size : 0;
    // Settle the reservation against what was really written.
    fs::release(to.dev, reserved - (now - previous));
    ::close(in);
    // A failing close turns a good copy into a failure; after a failed copy the copy's own errno
    // is kept.
    if (::close(out) != 0 && rc == 0) {
        err = errno;
        rc = -1;
    }
    errno = err;
    return rc;
}

// Only '*' and '?' count as wildcards.
bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Removes host and everything below it without following links.
int removeTree(const std::string& host, Device* dev) {
    // lstat is used, so a link is unlinked itself and never followed into another tree. Children
    // that fail are skipped, the walk goes on, and the folder's own rmdir then fails because it is
    // not empty.
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(host.c_str()) != 0) return -1;
        // Only regular files give back capacity; links and special files count for nothing.
        if (S_ISREG(st.st_mode)) fs::release(dev, st.st_size);
        if (dev->fat) fs::noteRemoved(host);
        return 0;
    }
    int rc = 0;
    DIR* d = ::opendir(host.c_str());
    if (d == nullptr) return -1;
    while (struct dirent* e = ::readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (removeTree(host + "/" + e->d_name, dev) != 0) rc = -1;
    }
    ::closedir(d);
    if (::rmdir(host.c_str()) != 0) return -1;
    if (dev->fat) fs::noteRemoved(host);
    return rc;
}

}  // namespace

// No folder target here, unlike cp; a null path fails in resolve with EINVAL.
int copy_blk(const char* source, const char* destination) { return copyFile(source, destination); }

int cp(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    // For example, cp("/bd0/a.txt", "/sdhc:0/MAPPE") writes "/sdhc:0/MAPPE/A.TXT" when the host
    // stores the source as "A.TXT".
    if (fsStat(destination, &st) == 0 && S_ISDIR(st.st_mode)) {
        // The copy takes the source's own name, as stored.
        Resolved from;
        if (fs::resolve(source, from, fs::Read) != 0) return -1;
        const std::string& src = from.host;
        size_t slash = src.find_last_of('/');
        std::string name = slash == std::string::npos ? src : src.substr(slash + 1);
        std::string target = std::string(destination) + "/" + name;
        return copyFile(source, target.c_str());
    }
    return copyFile(source, destination);
}

int mv(const char* source, const char* destination) { return fsRename(source, destination); }

int rm(const char* path) { return fsUnlink(path); }

// Trailing slashes are stripped first, so "/bd0/DATA/" removes the folder DATA. A wildcard is
// honoured only in the last component.
int xdelete(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!hasWildcard(last)) {
        Resolved r;
        // keepLink lets a link given as the target be removed itself instead of failing with
        // ELOOP.
        if (fs::resolve(path, r, fs::Write, true, true) != 0) return -1;
        if (r.isRoot) {
            errno = EBUSY;  // the volume itself stays
            return -1;
        }
        return removeTree(r.host, r.dev);
    }
    std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash);
    Resolved r;
    if (fs::resolve(parent.c_str(), r, fs::Write) != 0) return -1;
    DIR* d = ::opendir(r.host.c_str());
    if (d == nullptr) return -1;
    // On FAT volumes the pattern ignores case, so "*.LOG" matches "a.log".
    int flags = r.dev->fat ? FNM_CASEFOLD : 0;
    int rc = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (fnmatch(last.c_str(), e->d_name, flags) != 0) continue;
        // Each match is removed as a whole tree; a failing match does not stop the others, and no
        // match at all returns 0.
        if (removeTree(r.host + "/" + e->d_name, r.dev) != 0) rc = -1;
    }
    ::closedir(d);
    return rc;
}

// Only an 'r' or 'R' with a sign right before or after it acts, and a sign before wins. "+R"
// clears every write bit (0644 becomes 0444); "-R" sets only the owner's write bit back. A bare
// "R" and any other letter change nothing.
int attrib(const char* path, const char* attributes) {
    if (attributes == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Resolved r;
    if (fs::resolve(path, r, fs::Write) != 0) return -1;
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0) return -1;
    // Every permission bit, setuid and sticky included, is carried through unchanged apart from
    // the write bits.
    mode_t mode = st.st_mode & 07777;
    size_t n = strlen(attributes);
    for (size_t i = 0; i < n; ++i) {
        if (attributes[i] != 'r' && attributes[i] != 'R') continue;
        char sign = 0;
        if (i > 0 && (attributes[i - 1] == '+' || attributes[i - 1] == '-'))
            sign = attributes[i - 1];
        else if (i + 1 < n && (attributes[i + 1] == '+' || attributes[i + 1] == '-'))
            sign = attributes[i + 1];
        if (sign == '+') mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
        if (sign == '-') mode |= S_IWUSR;
    }
    return ::chmod(r.host.c_str(), mode);
}

// Resolved with Read access so that a volume that is already read-only can be switched back; any
// path on the device selects it, even one that does not exist, but an absent device gives ENODEV.
int dosFsVolumeReadOnlySet(const char* volume, int readOnly) {
    Resolved r;
    if (fs::resolve(volume, r, fs::Read, false) != 0) return -1;
    r.dev->readOnly.store(readOnly != 0);
    return 0;
}
