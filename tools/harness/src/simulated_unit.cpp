/*
 * The unit around the module: its devices on host folders, the unit's own
 * files, the tick, the symbol table and the console.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include <harness/simulated_unit.h>
#include <host/simulation.h>
#include <platform/sim.h>

namespace harness {

// Written after "VER=" into the media.inf that start() creates when absent.
const char* const k_version6_media_inf = "20104";

namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool isFolder(const std::string& p_path) {
    std::error_code l_error;
    return fs::is_directory(p_path, l_error);
}

/* A folder created as needed; "" on failure. */
std::string makeFolder(const fs::path& p_path) {
    // Creation errors are ignored and the check that follows decides, so a folder that already
    // exists is accepted too.
    std::error_code l_error;
    fs::create_directories(p_path, l_error);
    return isFolder(p_path.string()) ? p_path.string() : std::string();
}

}  // namespace

// Puts the platform and host back if the unit goes out of scope still started.
SimulatedUnit::~SimulatedUnit() { stop(); }

// mkdtemp replaces XXXXXX in place, so the template becomes the folder's name; a temp directory
// that cannot be found also gives an empty path.
fs::path makeTempFolder(const std::string& p_prefix) {
    std::error_code l_error;
    fs::path l_temp = fs::temp_directory_path(l_error);
    std::string l_template = (l_temp / (p_prefix + "_XXXXXX")).string();
    if (l_error || mkdtemp(&l_template[0]) == nullptr) {
        return fs::path();
    }
    return fs::path(l_template);
}

bool SimulatedUnit::makeTempRoot() {
    m_root = makeTempFolder(m_options.temp_prefix);
    if (m_root.empty()) {
        m_error = "cannot create a temporary folder for '" + m_options.temp_prefix + "'";
        return false;
    }
    return true;
}

/* The host folders of the devices, the unit's own ones created. */
bool SimulatedUnit::resolveFolders() {
    // In temporary-root mode all four folders are made whatever the with_* flags say, since those
    // flags decide only the mapping. Otherwise the medium must exist and the card is checked only
    // when given. The unit's SYSTEM and SYSTEM_TMP_DATA are created, and an empty unit fails.
    if (!m_options.temp_prefix.empty()) {
        if (!makeTempRoot()) {
            return false;
        }
        m_medium = makeFolder(m_root / "bd0");
        m_card = makeFolder(m_root / "sdhc");
        m_system = makeFolder(m_root / "system");
        m_tmp_data = makeFolder(m_root / "tmpdata");
        if (m_medium.empty() || m_card.empty() || m_system.empty() || m_tmp_data.empty()) {
            m_error = "the temporary unit under '" + m_root.string() + "' cannot be created";
            return false;
        }
        return true;
    }
    m_medium = m_options.medium;
    m_card = m_options.card;
    if (!isFolder(m_medium)) {
        m_error = "the medium folder '" + m_medium + "' does not exist or is not a folder";
        return false;
    }
    if (!m_card.empty() && !isFolder(m_card)) {
        m_error = "the card folder '" + m_card + "' does not exist or is not a folder";
        return false;
    }
    m_system = m_options.unit.empty() ? "" : makeFolder(fs::path(m_options.unit) / "SYSTEM");
    m_tmp_data =
        m_options.unit.empty() ? "" : makeFolder(fs::path(m_options.unit) / "SYSTEM_TMP_DATA");
    if (m_system.empty() || m_tmp_data.empty()) {
        m_error = "the unit folder '" + m_options.unit + "' cannot be created";
        return false;
    }
    return true;
}

// Nothing is done when disabled or when the file exists, so a test's own media.inf is kept; the
// stream state after writing tells whether opening or writing failed.
bool SimulatedUnit::writeMediaInf() {
    fs::path l_media_inf = fs::path(m_system) / "Data_base" / "media.inf";
    std::error_code l_error;
    if (!m_options.write_media_inf || fs::exists(l_media_inf, l_error)) {
        return true;
    }
    fs::create_directories(l_media_inf.parent_path(), l_error);
    std::ofstream l_out(l_media_inf);
    l_out << "VER=" << k_version6_media_inf << "\n";
    if (!l_out) {
        m_error = "cannot write '" + l_media_inf.string() + "'";
        return false;
    }
    return true;
}

// Outside temporary-root mode, the card is mapped when its folder is given and the two system
// devices always are. The chain stops at the first failed mapping, and every device mapped so far
// is then removed. Only the card adds capacity and write caching to the FAT options.
bool SimulatedUnit::mapDevices() {
    bool l_temp = !m_options.temp_prefix.empty();
    bool l_card = l_temp ? m_options.with_card : !m_card.empty();
    bool l_system = !l_temp || m_options.with_system;
    bool l_tmp_data = !l_temp || m_options.with_tmp_data;
    platform::DeviceOptions l_fat;
    l_fat.fat = true;
    platform::DeviceOptions l_card_options = l_fat;
    l_card_options.capacity = m_options.card_capacity;
    l_card_options.writeCache = m_options.card_caches_writes;
    bool l_mapped = platform::addDevice(k_medium_device, m_medium, l_fat) &&
                    (!l_card || platform::addDevice(k_card_device, m_card, l_card_options)) &&
                    (!l_system || platform::addDevice(k_system_device, m_system)) &&
                    (!l_tmp_data || platform::addDevice(k_tmp_data_device, m_tmp_data));
    if (!l_mapped) {
        platform::removeAllDevices();
        m_error = "the unit's devices cannot be mapped";
    }
    return l_mapped;
}

// Old lines are dropped and the file truncated under the lock, so each started unit begins with an
// empty console. The sink holds this, so stop() must drop it before the unit dies. Each line is
// appended to the file as it came, with no newline added.
void SimulatedUnit::captureConsole() {
    {
        std::lock_guard<std::mutex> l_guard(m_console_mutex);
        m_console.clear();
        if (!m_options.console_file.empty()) {
            std::ofstream l_truncate(m_options.console_file, std::ios::trunc);
        }
    }
    platform::setConsoleSink([this](const std::string& p_line) {
        std::lock_guard<std::mutex> l_guard(m_console_mutex);
        if (m_options.keep_console) {
            m_console.push_back(p_line);
        }
        if (!m_options.console_file.empty()) {
            std::ofstream l_out(m_options.console_file, std::ios::app);
            l_out << p_line;
        }
    });
}

// stop() runs first, so a second start puts the first unit back. Folders and media.inf are settled
// before the platform is touched, so a failure there leaves it untouched by this start. The
// platform and host are cleared before devices are mapped and symbols hidden.
bool SimulatedUnit::start(const UnitOptions& p_options) {
    stop();
    m_options = p_options;
    m_error.clear();
    if (!resolveFolders() || !writeMediaInf()) {
        removeTempRoot();
        return false;
    }
    platform::setTickMicros(p_options.tick_micros);
    // A fresh unit: no fault point armed for an earlier one fires in it.
    platform::clearFaults();
    platform::removeAllDevices();
    platform::unhideAllSymbols();
    host::reset();
    if (!mapDevices()) {
        removeTempRoot();
        return false;
    }
    for (const std::string& l_name : p_options.hidden_symbols) {
        platform::hideSymbol(l_name);
    }
    if (p_options.capture_console) {
        captureConsole();
    }
    if (p_options.manager) {
        host::createManager();
    }
    m_started = true;
    return true;
}

void SimulatedUnit::stop() {
    if (!m_started) {
        return;
    }
    // Queued lines are flushed while the sink is still set, so none are lost when it is dropped.
    platform::flushConsole();
    platform::setConsoleSink(nullptr);
    host::reset();
    platform::clearFaults();
    platform::removeAllDevices();
    platform::unhideAllSymbols();
    m_started = false;
    removeTempRoot();
}

// Rights are given back on the root before removal; errors are ignored, and the root is forgotten
// either way.
void SimulatedUnit::removeTempRoot() {
    if (m_root.empty()) {
        return;
    }
    std::error_code l_error;
    // Tests make folders read-only; the owner may always give the rights back.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, l_error);
    fs::remove_all(m_root, l_error);
    m_root.clear();
}

// E.g. unit "/u" gives "/u/SYSTEM_TMP_DATA" before start; once started in temporary-root mode, it
// gives "<root>/tmpdata".
std::string SimulatedUnit::tmpDataOrPlanned() const {
    // Before start() the paths are still known from the options.
    if (m_tmp_data.empty() && !m_options.unit.empty()) {
        return (fs::path(m_options.unit) / "SYSTEM_TMP_DATA").string();
    }
    return m_tmp_data;
}

std::string SimulatedUnit::logDir() const {
    return (fs::path(tmpDataOrPlanned()) / "spy" / "UPG").string();
}

std::string SimulatedUnit::stepLogPath() const {
    return (fs::path(logDir()) / "UPG_MAP_log.txt").string();
}

std::string SimulatedUnit::historyPath() const {
    return (fs::path(logDir()) / "UPG_history.txt").string();
}

std::string SimulatedUnit::syslogPath() const {
    return (fs::path(tmpDataOrPlanned()) / "syslog.txt").string();
}

// The platform is flushed only while started, since only start() sets the sink that fills
// m_console.
std::vector<std::string> SimulatedUnit::consoleLines() const {
    if (m_started) {
        platform::flushConsole();
    }
    std::lock_guard<std::mutex> l_guard(m_console_mutex);
    return m_console;
}

void SimulatedUnit::clearConsole() {
    if (m_started) {
        platform::flushConsole();
    }
    std::lock_guard<std::mutex> l_guard(m_console_mutex);
    m_console.clear();
}

}  // namespace harness
