/*
 * The unit around the module: its devices on host folders, the unit's own
 * files, the tick, the symbol table and the console.
 */
#include <filesystem>
#include <fstream>
#include <system_error>

#include <harness/manager_harness.h>
#include <host/simulation.h>
#include <platform/sim.h>

namespace harness {

const char* const k_version6_media_inf = "20104";

namespace {

namespace fs = std::filesystem;

bool isFolder(const std::string& p_path) {
    std::error_code l_error;
    return fs::is_directory(p_path, l_error);
}

/* The unit's own folder, created as needed; "" on failure. */
std::string unitFolder(const std::string& p_unit, const char* p_name) {
    fs::path l_path = fs::path(p_unit) / p_name;
    std::error_code l_error;
    fs::create_directories(l_path, l_error);
    return isFolder(l_path.string()) ? l_path.string() : std::string();
}

}  // namespace

SimulatedUnit::~SimulatedUnit() { stop(); }

bool SimulatedUnit::start(const UnitOptions& p_options) {
    stop();
    m_options = p_options;
    m_error.clear();
    if (!isFolder(p_options.medium)) {
        m_error = "the medium folder '" + p_options.medium + "' does not exist or is not a folder";
        return false;
    }
    if (!p_options.card.empty() && !isFolder(p_options.card)) {
        m_error = "the card folder '" + p_options.card + "' does not exist or is not a folder";
        return false;
    }
    std::string l_system = unitFolder(p_options.unit, "SYSTEM");
    std::string l_tmp_data = unitFolder(p_options.unit, "SYSTEM_TMP_DATA");
    if (p_options.unit.empty() || l_system.empty() || l_tmp_data.empty()) {
        m_error = "the unit folder '" + p_options.unit + "' cannot be created";
        return false;
    }
    fs::path l_media_inf = fs::path(l_system) / "Data_base" / "media.inf";
    std::error_code l_error;
    if (!fs::exists(l_media_inf, l_error)) {
        fs::create_directories(l_media_inf.parent_path(), l_error);
        std::ofstream l_out(l_media_inf);
        l_out << "VER=" << k_version6_media_inf << "\n";
        if (!l_out) {
            m_error = "cannot write '" + l_media_inf.string() + "'";
            return false;
        }
    }

    platform::setTickMicros(p_options.tick_micros);
    // A fresh unit: no fault point armed for an earlier one fires in it.
    platform::clearFaults();
    platform::removeAllDevices();
    platform::unhideAllSymbols();
    host::reset();
    platform::DeviceOptions l_fat;
    l_fat.fat = true;
    platform::DeviceOptions l_card = l_fat;
    l_card.capacity = p_options.card_capacity;
    bool l_mapped =
        platform::addDevice("/bd0", p_options.medium, l_fat) &&
        (p_options.card.empty() || platform::addDevice("/sdhc:0", p_options.card, l_card)) &&
        platform::addDevice("/SYSTEM", l_system) &&
        platform::addDevice("/SYSTEM_TMP_DATA", l_tmp_data);
    if (!l_mapped) {
        platform::removeAllDevices();
        m_error = "the unit's devices cannot be mapped";
        return false;
    }
    for (const std::string& l_name : p_options.hidden_symbols) {
        platform::hideSymbol(l_name);
    }
    {
        std::lock_guard<std::mutex> l_guard(m_console_mutex);
        m_console.clear();
        if (!p_options.console_file.empty()) {
            std::ofstream l_truncate(p_options.console_file, std::ios::trunc);
        }
    }
    platform::setConsoleSink([this](const std::string& p_line) {
        std::lock_guard<std::mutex> l_guard(m_console_mutex);
        m_console.push_back(p_line);
        if (!m_options.console_file.empty()) {
            std::ofstream l_out(m_options.console_file, std::ios::app);
            l_out << p_line;
        }
    });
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
    platform::flushConsole();
    platform::setConsoleSink(nullptr);
    host::reset();
    platform::clearFaults();
    platform::removeAllDevices();
    platform::unhideAllSymbols();
    m_started = false;
}

std::string SimulatedUnit::logDir() const {
    return (fs::path(m_options.unit) / "SYSTEM_TMP_DATA" / "spy" / "UPG").string();
}

std::string SimulatedUnit::stepLogPath() const {
    return (fs::path(logDir()) / "UPG_MAP_log.txt").string();
}

std::string SimulatedUnit::historyPath() const {
    return (fs::path(logDir()) / "UPG_history.txt").string();
}

std::string SimulatedUnit::syslogPath() const {
    return (fs::path(m_options.unit) / "SYSTEM_TMP_DATA" / "syslog.txt").string();
}

std::vector<std::string> SimulatedUnit::consoleLines() const {
    if (m_started) {
        platform::flushConsole();
    }
    std::lock_guard<std::mutex> l_guard(m_console_mutex);
    return m_console;
}

}  // namespace harness
