/*
 * One run per card: an advisory lock on the card folder itself, so nothing
 * is written beside or inside the card. The kernel drops the lock with the
 * process, so a run that died never blocks the next one.
 */
#ifndef MAPUPG_CARD_LOCK_H
#define MAPUPG_CARD_LOCK_H

#include <string>

namespace mapupg {

class CardLock {
  public:
    CardLock() = default;
    ~CardLock();
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    /* Exclusive for a run that writes the card, shared for one that only reads it. Throws
       UsageError naming the process that holds the card. */
    void acquire(const std::string& p_card, bool p_exclusive);

  private:
    int m_fd = -1;
};

/* Process id of a holder of a lock on the folder, or 0 when none is known. */
long lockHolder(const std::string& p_folder);

}  // namespace mapupg

#endif  // MAPUPG_CARD_LOCK_H
