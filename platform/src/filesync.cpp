// fsSync: the unit file system's sync call, on the host's fsync and syncfs.
#include <platform/fileio.h>
#include <platform/sim.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "fault_points.h"
#include "fs_internal.h"
#include "write_journal.h"

namespace {
// Allocated once and never deleted, so the mutex and the hook outlive static destruction at
// process exit.
std::mutex& hookMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::function<void(const std::string&)>& hook() {
    static auto* h = new std::function<void(const std::string&)>();
    return *h;
}
}  // namespace

namespace platform {
// Swaps the hook under the lock; an empty function turns it off, because fsSync calls the hook
// only when one is set.
void setSyncHook(std::function<void(const std::string& unitPath)> h) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hook() = std::move(h);
}
}  // namespace platform

int fsSync(const char* path) {
    if (platform::fs::faultsArmed()) platform::fs::faultAt(platform::FaultOp::Sync, path);
    platform::fs::Resolved r;
    // Read access is asked for, so a volume marked read-only can still be synced.
    if (platform::fs::resolve(path, r, platform::fs::Read) != 0) return -1;
    if (r.dev->isChar) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int rc = ::fstat(fd, &st);
    // A folder flushes its whole host file system through syncfs, and a file only its own data
    // through fsync; if fstat fails, rc stays nonzero and errno is fstat's.
    if (rc == 0) rc = S_ISDIR(st.st_mode) ? ::syncfs(fd) : ::fsync(fd);
    // Kept because close may overwrite errno before the failure is returned.
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return -1;
    }
    // Durable from here on: a power cut no longer takes these bytes back.
    if (r.dev->writeCache.load(std::memory_order_relaxed))
        platform::fs::journalSynced(r.dev, r.host, S_ISDIR(st.st_mode));
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // setSyncHook without deadlock.
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        h = hook();
    }
    // The hook gets the unit path as the caller passed it, not the host path.
    if (h) h(path);
    return 0;
}
