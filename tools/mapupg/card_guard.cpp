/*
 * The program's dosFsVolumeReadOnlySet: found first in the symbol table,
 * since the program exports its symbols.
 */
#include "card_guard.h"

#include <dlfcn.h>

#include <mutex>

#include <platform/filecmd.h>
#include <platform/sim.h>

namespace {

std::mutex s_mutex;
std::string s_locked; /* device name, "" when none */

using t_read_only_set = int (*)(const char*, int);

t_read_only_set platformReadOnlySet() {
    static t_read_only_set s_next =
        reinterpret_cast<t_read_only_set>(dlsym(RTLD_NEXT, "dosFsVolumeReadOnlySet"));
    return s_next;
}

bool isLocked(const char* p_volume) {
    std::lock_guard<std::mutex> l_guard(s_mutex);
    return !s_locked.empty() && p_volume != nullptr &&
           std::string(p_volume).compare(0, s_locked.size(), s_locked) == 0;
}

}  // namespace

extern "C" int dosFsVolumeReadOnlySet(const char* volume, int readOnly) {
    if (readOnly == 0 && isLocked(volume)) {
        return 0;
    }
    t_read_only_set l_next = platformReadOnlySet();
    return l_next != nullptr ? l_next(volume, readOnly) : -1;
}

namespace mapupg {

void CardGuard::lock(const std::string& p_device) {
    {
        std::lock_guard<std::mutex> l_guard(s_mutex);
        s_locked = p_device;
    }
    platform::setDeviceReadOnly(p_device, true);
}

CardGuard::~CardGuard() {
    std::string l_device;
    {
        std::lock_guard<std::mutex> l_guard(s_mutex);
        l_device.swap(s_locked);
    }
    if (!l_device.empty()) {
        platform::setDeviceReadOnly(l_device, false);
    }
}

}  // namespace mapupg
