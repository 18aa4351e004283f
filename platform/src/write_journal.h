// The write cache of a simulated card (see cutPower in sim.h): what each file
// held at its last sync, kept until a sync makes its newer bytes durable.
// Callers check the device's writeCache flag first.
#ifndef PLATFORM_SRC_WRITE_JOURNAL_H
#define PLATFORM_SRC_WRITE_JOURNAL_H

#include <string>

namespace platform {
namespace fs {

struct Device;

// Before the existing file at host is opened for writing or replaced by a
// copy: keeps its durable bytes, unless kept since its last sync.
void journalKeep(Device* d, const std::string& host);
// After fd was opened on a file that did not exist: its durable content is none.
void journalCreated(Device* d, int fd);
// A file, or for a folder the whole volume, is now durable.
void journalSynced(Device* d, const std::string& host, bool wholeVolume);
// The device leaves the table, or its cache is turned off.
void journalForget(Device* d);

}  // namespace fs
}  // namespace platform

#endif
