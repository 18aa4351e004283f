// Case-folded name index of the folders of FAT volumes, so that finding a
// name in any case does not read the whole folder for every new name.
#include "fs_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace fs {

namespace {

// Smaller folders are read whole on each look-up: cheap, and never stale.
const size_t kIndexFrom = 64;
// Beyond this many indexed folders the oldest knowledge is simply dropped.
const size_t kMaxIndexes = 1024;

struct FolderIndex {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    std::unordered_map<std::string, std::string> names;  // folded -> as stored
};

struct Indexes {
    std::mutex mutex;
    std::unordered_map<std::string, FolderIndex> folders;  // by host path
};
Indexes& indexes() {
    static Indexes* i = new Indexes();
    return *i;
}

std::string fold(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The folder has not changed since the index was read: same folder, same time.
// Exact where the kernel gives a fine-grained time to a change made after the
// folder's time was read; elsewhere a change by another program within the
// same clock tick as the platform's own can go unseen.
bool current(const FolderIndex& index, const struct stat& st) {
    return index.dev == st.st_dev && index.ino == st.st_ino &&
           index.mtime.tv_sec == st.st_mtim.tv_sec && index.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void stamp(FolderIndex& index, const struct stat& st) {
    index.dev = st.st_dev;
    index.ino = st.st_ino;
    index.mtime = st.st_mtim;
}

void splitLast(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string findAnyCase(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::string();
    std::string key = fold(name);
    Indexes& all = indexes();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        auto it = all.folders.find(dir);
        if (it != all.folders.end()) {
            if (current(it->second, st)) {
                auto found = it->second.names.find(key);
                return found == it->second.names.end() ? std::string() : found->second;
            }
            all.folders.erase(it);
        }
    }
    // Read the folder outside the lock; its time was taken before, so a change
    // made meanwhile shows at the next look-up.
    FolderIndex fresh;
    stamp(fresh, st);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::string();
    while (struct dirent* e = ::readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        fresh.names.emplace(fold(e->d_name), e->d_name);  // the first one read wins
    }
    ::closedir(d);
    auto found = fresh.names.find(key);
    std::string result = found == fresh.names.end() ? std::string() : found->second;
    if (fresh.names.size() >= kIndexFrom) {
        std::lock_guard<std::mutex> lock(all.mutex);
        if (all.folders.size() >= kMaxIndexes) all.folders.clear();
        all.folders[dir] = std::move(fresh);
    }
    return result;
}

void noteAdded(const std::string& hostEntry) {
    std::string dir, name;
    splitLast(hostEntry, dir, name);
    Indexes& all = indexes();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.folders.find(dir);
    if (it == all.folders.end()) return;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        all.folders.erase(it);
        return;
    }
    it->second.names.emplace(fold(name), name);
    stamp(it->second, st);
}

void noteRemoved(const std::string& hostEntry) {
    std::string dir, name;
    splitLast(hostEntry, dir, name);
    Indexes& all = indexes();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.folders.erase(hostEntry);  // a removed folder takes its index along
    auto it = all.folders.find(dir);
    if (it == all.folders.end()) return;
    struct stat st;
    auto named = it->second.names.find(fold(name));
    // Another entry of the same folded name may remain: read the folder again then.
    if (::stat(dir.c_str(), &st) != 0 || named == it->second.names.end() || named->second != name) {
        all.folders.erase(it);
        return;
    }
    it->second.names.erase(named);
    stamp(it->second, st);
}

void forgetFolderIndexes() {
    Indexes& all = indexes();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.folders.clear();
}

bool fatNameAllowed(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || strchr("*?<>|\":", c) != nullptr) return false;
    return true;
}

}  // namespace fs
}  // namespace platform
