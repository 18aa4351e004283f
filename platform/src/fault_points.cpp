// Fault points: actions run at the nth call of a file operation on a path.
#include "fault_points.h"

#include "fs_internal.h"

#include <strings.h>

#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace fs {

std::atomic<bool> g_faultsArmed{false};

namespace {

struct Point {
    int id;
    FaultOp op;
    std::string prefix;
    uint64_t nth;
    uint64_t calls = 0;
    std::function<void(const std::string&)> action;
};

struct Points {
    std::mutex mutex;
    std::vector<Point> points;
    std::map<int, std::string> openPaths;  // descriptor -> unit path it was opened with
    int lastId = 0;
};

Points& points() {
    static Points* p = new Points();
    return *p;
}

// Unit paths as the device table compares them: runs of slashes count as one.
std::string collapseSlashes(const char* path) {
    std::string out;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' && !out.empty() && out.back() == '/') continue;
        out += *c;
    }
    return out;
}

bool startsWithAnyCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

void fire(FaultOp op, const std::string& path) {
    std::vector<std::function<void(const std::string&)>> due;
    {
        std::lock_guard<std::mutex> lock(points().mutex);
        for (Point& p : points().points) {
            if (p.op != op || !startsWithAnyCase(path, p.prefix)) continue;
            if (++p.calls == p.nth && p.action) due.push_back(std::move(p.action));
        }
    }
    // Outside the lock: an action may pull devices out, cut power or arm points.
    for (auto& action : due) action(path);
}

}  // namespace

void faultAt(FaultOp op, const char* unitPath) {
    if (unitPath == nullptr) return;
    fire(op, collapseSlashes(unitPath));
}

void faultAtTransfer(FaultOp op, int fd, const Device* d) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(points().mutex);
        auto it = points().openPaths.find(fd);
        if (it != points().openPaths.end())
            path = it->second;
        else if (d != nullptr)
            path = d->name;
    }
    if (!path.empty()) fire(op, path);
}

void faultNoteOpened(int fd, const char* unitPath) {
    if (fd < 0 || unitPath == nullptr) return;
    std::string path = collapseSlashes(unitPath);
    std::lock_guard<std::mutex> lock(points().mutex);
    points().openPaths[fd] = std::move(path);
}

void faultNoteClosed(int fd) {
    std::lock_guard<std::mutex> lock(points().mutex);
    points().openPaths.erase(fd);
}

}  // namespace fs

int armFault(FaultOp op, const std::string& pathPrefix, uint64_t nth,
             std::function<void(const std::string& unitPath)> action) {
    auto& p = fs::points();
    std::lock_guard<std::mutex> lock(p.mutex);
    fs::Point point{++p.lastId, op, fs::collapseSlashes(pathPrefix.c_str()),
                    nth,        0,  std::move(action)};
    p.points.push_back(std::move(point));
    fs::g_faultsArmed.store(true);
    return p.lastId;
}

uint64_t faultCalls(int id) {
    auto& p = fs::points();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (const fs::Point& point : p.points)
        if (point.id == id) return point.calls;
    return 0;
}

void clearFaults() {
    auto& p = fs::points();
    std::lock_guard<std::mutex> lock(p.mutex);
    fs::g_faultsArmed.store(false);
    p.points.clear();
    // Descriptors closed from now on are no longer seen: forget every path.
    p.openPaths.clear();
}

}  // namespace platform
