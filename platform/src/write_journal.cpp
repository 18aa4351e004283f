// Write cache of simulated cards: durable bytes of files written since their
// last sync, and the power cut that puts them back.
#include "write_journal.h"

#include "fs_internal.h"

#include <platform/sim.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace fs {

namespace {

// Files are known by identity, so that a rename (durable at once) keeps what they owe.
using FileKey = std::pair<dev_t, ino_t>;
using Kept = std::map<FileKey, std::string>;

struct Journal {
    std::mutex mutex;
    std::map<const Device*, Kept> devices;
};

Journal& journal() {
    static Journal* j = new Journal();
    return *j;
}

bool readAll(const std::string& host, std::string& out) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

bool writeAll(const std::string& host, const std::string& bytes) {
    int fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

// Puts back every kept file found under host.
void restoreTree(const std::string& host, Kept& kept) {
    DIR* dir = ::opendir(host.c_str());
    if (dir == nullptr) return;
    while (struct dirent* e = ::readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string path = host + "/" + e->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            restoreTree(path, kept);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        auto it = kept.find(FileKey(st.st_dev, st.st_ino));
        if (it == kept.end()) continue;
        // A read-only attribute does not protect a file from a lost cache.
        bool locked = (st.st_mode & S_IWUSR) == 0;
        if (locked) ::chmod(path.c_str(), st.st_mode | S_IWUSR);
        writeAll(path, it->second);
        if (locked) ::chmod(path.c_str(), st.st_mode);
        kept.erase(it);
    }
    ::closedir(dir);
}

}  // namespace

void journalKeep(Device* d, const std::string& host) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    FileKey key(st.st_dev, st.st_ino);
    {
        std::lock_guard<std::mutex> lock(journal().mutex);
        Kept& kept = journal().devices[d];
        if (kept.count(key) != 0) return;
    }
    std::string bytes;
    if (!readAll(host, bytes)) return;
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().devices[d].emplace(key, std::move(bytes));
}

void journalCreated(Device* d, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::lock_guard<std::mutex> lock(journal().mutex);
    // A new file may take the identity of one removed before: it owes nothing of it.
    journal().devices[d][FileKey(st.st_dev, st.st_ino)] = std::string();
}

void journalSynced(Device* d, const std::string& host, bool wholeVolume) {
    std::lock_guard<std::mutex> lock(journal().mutex);
    auto it = journal().devices.find(d);
    if (it == journal().devices.end()) return;
    if (wholeVolume) {
        journal().devices.erase(it);
        return;
    }
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0) it->second.erase(FileKey(st.st_dev, st.st_ino));
}

void journalForget(Device* d) {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().devices.erase(d);
}

}  // namespace fs

bool setDeviceWriteCache(const std::string& name, bool on) {
    fs::Device* d = fs::deviceNamed(name);
    if (d == nullptr || d->isChar) return false;
    if (!on) fs::journalForget(d);
    d->writeCache.store(on);
    return true;
}

bool cutPower(const std::string& name) {
    fs::Device* d = fs::deviceNamed(name);
    if (d == nullptr) return false;
    // Pulled out first, so that no task writes any more while the cache is lost.
    setDevicePresent(name, false);
    fs::Kept kept;
    {
        std::lock_guard<std::mutex> lock(fs::journal().mutex);
        auto it = fs::journal().devices.find(d);
        if (it != fs::journal().devices.end()) {
            kept.swap(it->second);
            fs::journal().devices.erase(it);
        }
    }
    if (!d->isChar && !kept.empty()) fs::restoreTree(d->host, kept);
    if (fs::tracked(d)) d->used.store(fs::treeBytes(d->host));
    return true;
}

}  // namespace platform
