/* Interposed file calls of the test programs; see file_call_hooks.h. */
#include "file_call_hooks.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <mutex>

#include <platform/filecmd.h>
#include <platform/fileio.h>

namespace {

struct Hooks {
    std::mutex mutex;
    std::string create_part;
    std::function<void()> create_action;
    std::string failing_removal;
    std::string failing_open;
    std::string copy_part;
    std::function<void()> copy_action;
};

Hooks& hooks() {
    static Hooks* h = new Hooks();
    return *h;
}

template <typename F>
F next(const char* p_name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, p_name));
}

void Created(const char* p_path) {
    std::function<void()> l_action;
    {
        std::lock_guard<std::mutex> l_guard(hooks().mutex);
        if (p_path == nullptr || hooks().create_part.empty() ||
            std::string(p_path).find(hooks().create_part) == std::string::npos) {
            return;
        }
        l_action.swap(hooks().create_action);
        hooks().create_part.clear();
    }
    if (l_action) l_action();
}

/* The host path that a descriptor was opened with. */
std::string PathOf(int p_fd) {
    char l_link[64];
    snprintf(l_link, sizeof(l_link), "/proc/self/fd/%d", p_fd);
    char l_path[4096];
    ssize_t l_length = readlink(l_link, l_path, sizeof(l_path) - 1);
    return l_length > 0 ? std::string(l_path, static_cast<size_t>(l_length)) : std::string();
}

void Copied(int p_out, ssize_t p_count) {
    std::function<void()> l_action;
    {
        std::lock_guard<std::mutex> l_guard(hooks().mutex);
        if (p_count <= 0 || hooks().copy_part.empty() ||
            PathOf(p_out).find(hooks().copy_part) == std::string::npos) {
            return;
        }
        l_action.swap(hooks().copy_action);
        hooks().copy_part.clear();
    }
    if (l_action) l_action();
}

bool EndsWith(const std::string& p_text, const std::string& p_suffix) {
    return p_text.size() >= p_suffix.size() &&
           p_text.compare(p_text.size() - p_suffix.size(), p_suffix.size(), p_suffix) == 0;
}

}  // namespace

namespace file_call_hooks {

void OnCreate(const std::string& p_part, std::function<void()> p_action) {
    std::lock_guard<std::mutex> l_guard(hooks().mutex);
    hooks().create_part = p_part;
    hooks().create_action = std::move(p_action);
}

void OnCopyPiece(const std::string& p_part, std::function<void()> p_action) {
    std::lock_guard<std::mutex> l_guard(hooks().mutex);
    hooks().copy_part = p_part;
    hooks().copy_action = std::move(p_action);
}

void FailRemoval(const std::string& p_suffix) {
    std::lock_guard<std::mutex> l_guard(hooks().mutex);
    hooks().failing_removal = p_suffix;
}

void FailOpen(const std::string& p_suffix) {
    std::lock_guard<std::mutex> l_guard(hooks().mutex);
    hooks().failing_open = p_suffix;
}

void Reset() {
    std::lock_guard<std::mutex> l_guard(hooks().mutex);
    hooks().create_part.clear();
    hooks().create_action = nullptr;
    hooks().failing_removal.clear();
    hooks().failing_open.clear();
    hooks().copy_part.clear();
    hooks().copy_action = nullptr;
}

}  // namespace file_call_hooks

extern "C" FILE* fsFopen(const char* path, const char* mode) {
    static auto* l_next = next<FILE* (*)(const char*, const char*)>("fsFopen");
    FILE* l_file = l_next(path, mode);
    if (l_file != nullptr && mode != nullptr && (mode[0] == 'w' || mode[0] == 'a')) {
        Created(path);
    }
    return l_file;
}

extern "C" int fsOpen(const char* path, int flags, int mode) {
    static auto* l_next = next<int (*)(const char*, int, int)>("fsOpen");
    {
        std::lock_guard<std::mutex> l_guard(hooks().mutex);
        if (path != nullptr && !hooks().failing_open.empty() &&
            EndsWith(path, hooks().failing_open)) {
            errno = EACCES;
            return -1;
        }
    }
    int l_fd = l_next(path, flags, mode);
    if (l_fd >= 0 && (flags & O_CREAT) != 0) {
        Created(path);
    }
    return l_fd;
}

extern "C" int rm(const char* path) {
    static auto* l_next = next<int (*)(const char*)>("rm");
    {
        std::lock_guard<std::mutex> l_guard(hooks().mutex);
        if (path != nullptr && !hooks().failing_removal.empty() &&
            EndsWith(path, hooks().failing_removal)) {
            errno = EACCES;
            return -1;
        }
    }
    return l_next(path);
}

extern "C" ssize_t copy_file_range(int fd_in, off64_t* off_in, int fd_out, off64_t* off_out,
                                   size_t len, unsigned int flags) {
    static auto* l_next =
        next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    ssize_t l_count = l_next(fd_in, off_in, fd_out, off_out, len, flags);
    Copied(fd_out, l_count);
    return l_count;
}

extern "C" ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
    static auto* l_next = next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    ssize_t l_count = l_next(out_fd, in_fd, offset, count);
    Copied(out_fd, l_count);
    return l_count;
}
