/*
 * The simulated unit: its devices mapped onto host folders, the unit's own
 * files, the tick, the symbol table, the console and the upgrade manager.
 * The integration tests, the bench program, the test fixtures and the fuzz
 * targets all build their unit with it, so a unit is set up and put back one
 * way only.
 *
 * The simulated platform and host are one per process: one SimulatedUnit at
 * a time, driven from one thread.
 */
#ifndef HARNESS_SIMULATED_UNIT_H
#define HARNESS_SIMULATED_UNIT_H

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace harness {

/* The unit's device names, as the plugin and the manager spell them. */
inline constexpr const char* k_medium_device = "/bd0";
inline constexpr const char* k_card_device = "/sdhc:0";
inline constexpr const char* k_system_device = "/SYSTEM";
inline constexpr const char* k_tmp_data_device = "/SYSTEM_TMP_DATA";
/* The root the manager hands to upgplugin_GetInstance. */
inline constexpr const char* k_medium_root = "/bd0/";

/* A fresh folder "<temp>/<p_prefix>_XXXXXX" (mkdtemp, so parallel processes
   never share one); empty when it cannot be made. */
std::filesystem::path makeTempFolder(const std::string& p_prefix);

/* "VER" written into a missing media.inf: the first value of an interface-6 host. */
extern const char* const k_version6_media_inf;

struct UnitOptions {
    std::string medium; /* host folder mapped as "/bd0" (FAT); must exist */
    std::string card;   /* host folder mapped as "/sdhc:0" (FAT); "" leaves it unmapped */
    std::string unit;   /* host folder; its "SYSTEM" and "SYSTEM_TMP_DATA" (created)
                           are mapped as "/SYSTEM" and "/SYSTEM_TMP_DATA" */
    /*
     * Temporary-root mode, for tests and fuzz targets: when not empty, start()
     * makes a fresh folder "<temp>/<temp_prefix>_XXXXXX" (mkdtemp, so parallel
     * processes never share one) and maps its "bd0", "sdhc", "system" and
     * "tmpdata" instead of the three folders above; stop() removes it.
     */
    std::string temp_prefix;
    bool with_card = true;           /* temporary root: "/sdhc:0" mapped */
    bool with_system = true;         /* temporary root: "/SYSTEM" mapped */
    bool with_tmp_data = true;       /* temporary root: "/SYSTEM_TMP_DATA" mapped */
    bool card_caches_writes = false; /* the card keeps writes until a sync (power-cut tests) */
    bool write_media_inf = true;     /* a missing "/SYSTEM/Data_base/media.inf" is written */
    int64_t card_capacity = -1;      /* bytes; -1: the host folder's own free space */
    long tick_micros = 2000;         /* the unit's 2 ms */
    bool manager = true;             /* the upgrade manager exists (C_BCM_UPGRADE::Instance) */
    std::vector<std::string> hidden_symbols; /* missing from the symbol table */
    /* The console captured; false leaves it as the platform has it (its own
       standard output, or what a test redirects it to). */
    bool capture_console = true;
    /* Captured lines kept in memory for consoleLines(); false drops them
       (a fuzz target would otherwise grow without end). */
    bool keep_console = true;
    /* Host file that receives the plugin's console lines ("" keeps them in memory only). */
    std::string console_file;
};

/*
 * While started, the unit owns the process's simulated platform and host:
 * start() resets the host, removes every fault point, maps the devices, creates
 * "SYSTEM/Data_base/media.inf" (VER = k_version6_media_inf) when absent, sets
 * the tick, hides the symbols, captures the console and creates the manager.
 * stop() (also by the destructor) puts everything back and removes every
 * fault point armed meanwhile.
 */
class SimulatedUnit {
  public:
    SimulatedUnit() = default;
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    /* true, or false with error() naming the folder that is missing or not a folder. */
    bool start(const UnitOptions& p_options);
    void stop();
    bool started() const { return m_started; }
    const std::string& error() const { return m_error; }
    const UnitOptions& options() const { return m_options; }

    /* The temporary root while started ("" outside that mode). */
    const std::filesystem::path& root() const { return m_root; }
    /* Host folders mapped as the devices (the card's also when unmapped). */
    const std::string& mediumFolder() const { return m_medium; }
    const std::string& cardFolder() const { return m_card; }
    const std::string& systemFolder() const { return m_system; }
    const std::string& tmpDataFolder() const { return m_tmp_data; }

    /* Host paths of what the plugin and the host write under the unit folder. */
    std::string logDir() const;      /* .../SYSTEM_TMP_DATA/spy/UPG */
    std::string stepLogPath() const; /* .../UPG_MAP_log.txt */
    std::string historyPath() const; /* .../UPG_history.txt */
    std::string syslogPath() const;  /* .../SYSTEM_TMP_DATA/syslog.txt */

    /* Console lines written so far (every queued line flushed first). */
    std::vector<std::string> consoleLines() const;
    void clearConsole();

  private:
    bool makeTempRoot();
    bool resolveFolders();
    bool writeMediaInf();
    bool mapDevices();
    void captureConsole();
    void removeTempRoot();
    std::string tmpDataOrPlanned() const;

    UnitOptions m_options;
    bool m_started = false;
    std::string m_error;
    std::filesystem::path m_root;
    std::string m_medium;
    std::string m_card;
    std::string m_system;
    std::string m_tmp_data;
    mutable std::mutex m_console_mutex;
    std::vector<std::string> m_console;
};

}  // namespace harness

#endif /* HARNESS_SIMULATED_UNIT_H */
