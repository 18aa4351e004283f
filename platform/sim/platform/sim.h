/*
 * Controls of the simulated unit, for tests, the bench program and the
 * benchmarks. The plugin never includes this header.
 */
#ifndef PLATFORM_SIM_H
#define PLATFORM_SIM_H

#include <cstdint>
#include <functional>
#include <string>

struct semaphore;
struct msg_queue;

namespace platform {

/* ---- Time --------------------------------------------------------------- */

/* Length of one tick for the whole process (2000 us by default; at least 1). */
void setTickMicros(long micros);
long tickMicros();

/* ---- Devices ------------------------------------------------------------ */

struct DeviceOptions {
    bool fat = false;        /* names found in any case; see fileio.h */
    long blockSize = 4096;   /* allocation block size reported by fstat and statfs */
    int64_t capacity = -1;   /* bytes; -1: the host folder's own free space */
    bool writeCache = false; /* file contents survive a power cut only once synced; see cutPower */
};

/*
 * Maps the unit device name (such as "/bd0" or "/sdhc:0") to an existing
 * host folder, replacing an earlier mapping of that name. false if the folder
 * does not exist.
 */
bool addDevice(const std::string& name, const std::string& hostFolder,
               const DeviceOptions& options = {});
/* A character device (such as a pseudo-terminal "stdio_pty0S") backed by a host file. */
bool addCharDevice(const std::string& name, const std::string& hostFile);
void removeAllDevices();

/* Pulls the device out (every access fails, open descriptors included) or puts it back. */
bool setDevicePresent(const std::string& name, bool present);
bool setDeviceReadOnly(const std::string& name, bool readOnly);
bool isDeviceReadOnly(const std::string& name);
/* -1 removes the limit. */
bool setDeviceCapacity(const std::string& name, int64_t capacity);
bool setDeviceBlockSize(const std::string& name, long blockSize);

/* Host path of a unit path, or "" when it is on no device (no case folding). */
std::string hostPath(const std::string& unitPath);

/* Bytes free on the device that holds the unit path, or -1. */
int64_t freeBytes(const std::string& unitPath);

/* ---- Symbols ------------------------------------------------------------ */

/* A hidden name counts as missing for symFindByName. */
void hideSymbol(const std::string& name);
void unhideSymbol(const std::string& name);
void unhideAllSymbols();

/* ---- Console ------------------------------------------------------------ */

/*
 * Receives every console line instead of standard output (null: back to
 * standard output). Called by the console task, one message at a time.
 */
void setConsoleSink(std::function<void(const std::string&)> sink);
/* Waits until every message queued by logMsg before the call is written. */
void flushConsole();
/* The text logMsg queues for fmt and its nargs arguments (missing ones count as 0). */
std::string formatLog(const char* fmt, const intptr_t* args, int nargs);

/* ---- Tasks -------------------------------------------------------------- */

struct TaskInfo {
    std::string name;
    int priority = 0;
    int options = 0;
    int stackSize = 0;
};
/* What was asked of taskSpawn for a task that still lives; false if unknown. */
bool taskInfo(int tid, TaskInfo* info);

/* Tasks spawned so far in the process (for tests that count spawns). */
uint64_t tasksSpawned();

/* Tasks spawned with that name whose entry has not returned yet. */
int liveTasksNamed(const std::string& name);

/* Tasks blocked on the semaphore or queue (senders and receivers); -1 for a bad id. */
int pendingWaiters(::semaphore* sem);
int pendingWaiters(::msg_queue* queue);

/* ---- File system sync ----------------------------------------------------- */

/* Called with the unit path after each fsSync that succeeded (null: none). */
void setSyncHook(std::function<void(const std::string& unitPath)> hook);

/* ---- Fault points --------------------------------------------------------- */

/* File operations that a fault point can count and interrupt. */
enum class FaultOp {
    Create,  /* fsOpen, fsFopen ("w", "a") and fsCreat: every open that may create (O_CREAT) */
    MakeDir, /* fsMkdir */
    Write,   /* fsWrite, streams included (one call per flushed stream buffer) */
    Rename,  /* fsRename and mv */
    Remove,  /* fsUnlink, fsRmdir, fsRemove and rm (one file or empty folder) */
    Delete,  /* xdelete (a whole tree or a wildcard) */
    Copy,    /* cp and copy_blk, counted at the destination's path */
    Sync,    /* fsSync */
    Read,    /* fsRead, streams included (one call per stream buffer filled) */
};

/*
 * Runs action in the calling task just before the nth call (from 1, counted
 * from now) of op on a unit path that begins with pathPrefix (any case, runs
 * of slashes as one; "" matches every path). The call then goes on and meets
 * whatever the action changed: a device pulled out, a full card, a power cut.
 * nth 0 never fires and only counts. The action runs once, outside the
 * platform's locks (it may arm further points), with the unit path of the
 * call. Counting is per point, so one point per device and operation counts
 * that device's calls; a dry run with nth 0 tells how many calls there are.
 *
 * A read or a write is matched by the path its descriptor was opened with
 * while some fault point was armed, else by the name of its device only.
 * Returns the point's id (> 0) for faultCalls.
 */
int armFault(FaultOp op, const std::string& pathPrefix, uint64_t nth,
             std::function<void(const std::string& unitPath)> action);
/* Matching calls counted by the point so far (0 for an unknown id). */
uint64_t faultCalls(int id);
/* Removes every fault point. Remapping devices leaves them armed. */
void clearFaults();

/* ---- Power cuts ------------------------------------------------------------ */

/*
 * A device with a write cache (DeviceOptions::writeCache) behaves as a FAT
 * card whose driver writes folders through and caches file data: names are
 * durable at once (creations, folders, renames and removals all survive a
 * cut), but the bytes of a file are durable only once fsSync has synced that
 * file or the whole volume since they were written. A file written since its
 * last sync is put back by a cut to what it held then; one created since is
 * left empty. A cut thus shows a folder renamed into place before its files
 * were synced with those files empty. Turning the cache off makes everything
 * durable; files already open for writing when it is turned on are not
 * tracked.
 */
bool setDeviceWriteCache(const std::string& name, bool on);

/*
 * Cuts the device's power: it is pulled out (every access fails, as with
 * setDevicePresent false) and then every file of it put back to its durable
 * content. setDevicePresent true brings the card back as the unit would find
 * it after a restart. Meant to run in a fault point's action, in the task
 * that writes; false for an unknown device.
 */
bool cutPower(const std::string& name);

}  // namespace platform

#endif /* PLATFORM_SIM_H */
