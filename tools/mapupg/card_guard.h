/*
 * Keeps a device read-only for a dry run. The plugin switches the card's
 * volume to read/write itself (through "dosFsVolumeReadOnlySet", found by
 * name), so this program defines that operation in front of the platform's
 * and refuses the switch for a locked device: writes then fail as on a
 * write-protected card, and the plugin's own error handling deals with them.
 */
#ifndef MAPUPG_CARD_GUARD_H
#define MAPUPG_CARD_GUARD_H

#include <string>

#include <harness/simulated_unit.h>

namespace mapupg {

class CardGuard {
  public:
    CardGuard() = default;
    ~CardGuard();
    CardGuard(const CardGuard&) = delete;
    CardGuard& operator=(const CardGuard&) = delete;

    /* Makes the device (the card unless told) read-only until the guard goes. */
    void lock(const std::string& p_device = harness::k_card_device);
};

}  // namespace mapupg

#endif  // MAPUPG_CARD_GUARD_H
