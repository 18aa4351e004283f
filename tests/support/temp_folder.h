/*
 * A fresh folder of a test's own under the system's temporary folder,
 * removed with all it holds when the object goes.
 */
#ifndef TESTS_SUPPORT_TEMP_FOLDER_H
#define TESTS_SUPPORT_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
  public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { Remove(); }

    /* Makes a new folder whose name starts with p_prefix; false if none could
       be made. A folder made before is removed first. */
    bool Make(const std::string& p_prefix) {
        Remove();
        std::string l_template =
            (std::filesystem::temp_directory_path() / (p_prefix + "_XXXXXX")).string();
        if (mkdtemp(&l_template[0]) == nullptr) return false;
        m_path = l_template;
        return true;
    }

    /* The folder; empty until made. */
    const std::filesystem::path& Path() const { return m_path; }

  private:
    void Remove() {
        if (m_path.empty()) return;
        std::error_code l_error;
        std::filesystem::remove_all(m_path, l_error);
        m_path.clear();
    }

    std::filesystem::path m_path;
};

#endif  // TESTS_SUPPORT_TEMP_FOLDER_H
