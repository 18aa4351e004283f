#include "card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "run_options.h"

namespace mapupg {

CardLock::~CardLock() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void CardLock::acquire(const std::string& p_card, bool p_exclusive) {
    int l_fd = open(p_card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (l_fd < 0) {
        throw UsageError("--card: cannot open '" + p_card + "': " + std::strerror(errno));
    }
    if (flock(l_fd, (p_exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int l_error = errno;
        close(l_fd);
        if (l_error != EWOULDBLOCK) {
            throw UsageError("--card: cannot lock '" + p_card + "': " + std::strerror(l_error));
        }
        long l_holder = lockHolder(p_card);
        throw UsageError("--card: another run (" +
                         (l_holder > 0 ? "process id " + std::to_string(l_holder)
                                       : std::string("process id unknown")) +
                         ") is using the card '" + p_card +
                         "'; wait for it to end or stop it first");
    }
    m_fd = l_fd;
}

long lockHolder(const std::string& p_folder) {
    struct stat l_stat {};
    if (stat(p_folder.c_str(), &l_stat) != 0) {
        return 0;
    }
    char l_key[64];
    std::snprintf(l_key, sizeof l_key, "%02x:%02x:%lu", major(l_stat.st_dev), minor(l_stat.st_dev),
                  static_cast<unsigned long>(l_stat.st_ino));
    /* "1: FLOCK  ADVISORY  WRITE 14780 fe:00:10952929 0 EOF" */
    std::ifstream l_locks("/proc/locks");
    std::string l_line;
    while (std::getline(l_locks, l_line)) {
        std::istringstream l_words(l_line);
        std::string l_number, l_kind, l_advisory, l_mode, l_file;
        long l_pid = 0;
        if (!(l_words >> l_number >> l_kind) || l_kind == "->") {
            continue; /* a waiter */
        }
        if (l_words >> l_advisory >> l_mode >> l_pid >> l_file && l_file == l_key && l_pid > 0 &&
            l_pid != getpid()) {
            return l_pid;
        }
    }
    return 0;
}

}  // namespace mapupg
