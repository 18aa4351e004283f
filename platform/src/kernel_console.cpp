// The deferred console: logMsg formats at call time and a console task writes
// the lines in order, to standard output or to the simulation's sink.
#include <platform/iosys.h>
#include <platform/kernel.h>
#include <platform/sim.h>

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kernel_internal.h"

using kernel_internal::leaked;

namespace {

struct Console {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::deque<std::string> lines;
    uint64_t queued = 0;
    uint64_t done = 0;
    int flushers = 0;  // callers waiting for every queued line to be written
    bool started = false;
    std::mutex sinkMutex;  // held while a line is written, so a sink change waits for it
    std::function<void(const std::string&)> sink;
};
Console& console() { return leaked<Console>(); }

// Lines come in bursts (an extraction logs one per file): the console task
// lets a burst gather this long, or up to this many lines, before it writes,
// so that it is woken once per burst rather than once per line.
const auto kGather = std::chrono::milliseconds(1);
const size_t kGatherLines = 256;

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void* consoleMain(void*) {
    Console& c = console();
    std::deque<std::string> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c.mutex);
            c.wake.wait(lock, [&c] { return !c.lines.empty(); });
            c.wake.wait_for(lock, kGather,
                            [&c] { return c.lines.size() >= kGatherLines || c.flushers > 0; });
            batch.swap(c.lines);
        }
        for (const std::string& line : batch) {
            std::lock_guard<std::mutex> lock(c.sinkMutex);
            if (c.sink)
                c.sink(line);
            else
                writeAll(ioGlobalStdGet(STD_OUT), line);
        }
        uint64_t count = batch.size();
        batch.clear();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.done += count;
        c.written.notify_all();
    }
    return nullptr;
}

void flushAtExit() {
    Console& c = console();
    std::unique_lock<std::mutex> lock(c.mutex);
    uint64_t target = c.queued;
    ++c.flushers;
    c.wake.notify_one();
    c.written.wait_for(lock, std::chrono::seconds(2), [&c, target] { return c.done >= target; });
    --c.flushers;
}

// Caller holds console().mutex.
void startConsole() {
    Console& c = console();
    if (c.started) return;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, consoleMain, nullptr) == 0) {
        c.started = true;
        atexit(flushAtExit);
    }
    pthread_attr_destroy(&attr);
}

}  // namespace

namespace platform {

void setConsoleSink(std::function<void(const std::string&)> sink) {
    Console& c = console();
    std::lock_guard<std::mutex> lock(c.sinkMutex);
    c.sink = std::move(sink);
}

void flushConsole() {
    Console& c = console();
    std::unique_lock<std::mutex> lock(c.mutex);
    uint64_t target = c.queued;
    ++c.flushers;  // no gathering while someone waits
    c.wake.notify_one();
    c.written.wait(lock, [&c, target] { return c.done >= target; });
    --c.flushers;
}

}  // namespace platform

int logMsg(const char* fmt, _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
           _Vx_usr_arg_t a5, _Vx_usr_arg_t a6) {
    int saved = errno;
    if (fmt == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    const _Vx_usr_arg_t args[6] = {a1, a2, a3, a4, a5, a6};
    std::string text = platform::formatLog(fmt, args, 6);
    int n = static_cast<int>(text.size());
    Console& c = console();
    bool wasEmpty;
    bool full;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        startConsole();
        if (!c.started) {
            errno = EAGAIN;
            return ERROR;
        }
        wasEmpty = c.lines.empty();
        c.lines.push_back(std::move(text));
        ++c.queued;
        full = c.lines.size() == kGatherLines;
    }
    // The console task waits for a first line, then for a burst to gather.
    if (wasEmpty || full) c.wake.notify_one();
    errno = saved;
    return n;
}
