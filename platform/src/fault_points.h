// Fault points of the simulation (see sim.h): the file calls tell them of each
// operation, and pay one relaxed load while none is armed.
#ifndef PLATFORM_SRC_FAULT_POINTS_H
#define PLATFORM_SRC_FAULT_POINTS_H

#include <platform/sim.h>

#include <atomic>

namespace platform {
namespace fs {

struct Device;

extern std::atomic<bool> g_faultsArmed;

inline bool faultsArmed() { return g_faultsArmed.load(std::memory_order_relaxed); }

// Counts the call and runs the action of a point whose turn it is, before the
// call goes on. Callers check faultsArmed() first.
void faultAt(FaultOp op, const char* unitPath);
// A read or a write on a descriptor: matched by the path it was opened with,
// if known, else by its device's name.
void faultAtTransfer(FaultOp op, int fd, const Device* d);
// Paths of descriptors opened while points are armed, for faultAtTransfer.
void faultNoteOpened(int fd, const char* unitPath);
void faultNoteClosed(int fd);

}  // namespace fs
}  // namespace platform

#endif
