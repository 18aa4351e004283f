/*
 * Cartography tree: construction, path helpers, descriptor reading and the
 * upgrade type of the medium.
 */
#include "C_MAP_UPG_CARTOTREE.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>

#include <C_MAP_UPG_PLUGIN.h>
#include <host/systool.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "cartotree_format.h"
#include "cartotree_internal.h"

/* A descriptor line is read in pieces of at most this many characters. */
static const int k_descri_read_limit = 250;
// The buffer is larger than the read limit: fgets stores at most 249 characters plus the NUL, so
// it always fits.
static const int k_descri_buffer_size = 254;

// Copies the root and the product path, then derives the media drive from the root.
C_MAP_UPG_CARTOTREE::C_MAP_UPG_CARTOTREE(PERIMETER p_perimeter, const CMMString& p_root,
                                         CMMString& p_carto)
    : m_perimeter(p_perimeter),
      m_product_carto_path(p_carto),
      m_media_root_path(p_root),
      m_upgrade_type(NONE),
      m_db_dwnl_list(10, 10),
      m_gruppo_root_list(10, 10),
      m_icon_brands_list(10, 10),
      m_main_descri_list(10, 10),
      m_comonfiles_copied(false),
      m_is_db_dwnl_new(false),
      m_is_gruppo_new(false) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_CARTOTREE) << Constructor + [3 args]>>",
                           (long)tickGet());
    XtractCartoDrive();
}

// Neither the root nor the drive is set here, and XtractCartoDrive is not called. Paths built from
// the drive stay without a prefix until SetMediaCartoDrive is used.
C_MAP_UPG_CARTOTREE::C_MAP_UPG_CARTOTREE(PERIMETER p_perimeter)
    : m_perimeter(p_perimeter),
      m_upgrade_type(NONE),
      m_db_dwnl_list(10, 10),
      m_gruppo_root_list(10, 10),
      m_icon_brands_list(10, 10),
      m_main_descri_list(10, 10),
      m_comonfiles_copied(false),
      m_is_db_dwnl_new(false),
      m_is_gruppo_new(false) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_CARTOTREE) << Constructor + [1 arg]>>",
                           (long)tickGet());
}

C_MAP_UPG_CARTOTREE::~C_MAP_UPG_CARTOTREE() {
    m_media_carto_drive.Purge();
    m_product_carto_path.Purge();
}

// The search starts at index 1, so a leading '/' is skipped. The drive becomes the text in front
// of the next '/'. A root with no further '/' leaves the drive as it was.
void C_MAP_UPG_CARTOTREE::XtractCartoDrive() {
    int l_pos = m_media_root_path.Find('/', 1);
    if (l_pos >= 1) {
        m_media_carto_drive = m_media_root_path.Before(l_pos - 1);
    }
}

/* ---- Logging ------------------------------------------------------------ */

void C_MAP_UPG_CARTOTREE::LogCartoTree(const char* p_format, _Vx_usr_arg_t p_a1, _Vx_usr_arg_t p_a2,
                                       _Vx_usr_arg_t p_a3, _Vx_usr_arg_t p_a4, _Vx_usr_arg_t p_a5,
                                       _Vx_usr_arg_t p_a6) {
    // A null format is dropped silently.
    if (p_format == nullptr) {
        return;
    }
    // Perimeters 0 and 1 pass the raw pointer-sized arguments straight to the kernel log.
    switch (m_perimeter) {
        case PERIMETER_0:
        case PERIMETER_1:
            logMsg(p_format, p_a1, p_a2, p_a3, p_a4, p_a5, p_a6);
            return;
        default:
            break;
    }

    // Every other perimeter formats the message here into a fixed stack buffer of
    // CARTOTREE_LOG_SIZE bytes.
    const _Vx_usr_arg_t l_args[6] = {p_a1, p_a2, p_a3, p_a4, p_a5, p_a6};
    char l_text[CARTOTREE_LOG_SIZE];
    CartoTreeFormat(l_text, sizeof(l_text), p_format, l_args, 6);

    // Perimeter 2 writes the tick and the text to the system log as two separate messages.
    if (m_perimeter == PERIMETER_2) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - ", (long)tickGet());
        SYSTOOL_LogMsgNoFormat(false, "%s", l_text);
        return;
    }
    // Perimeter 3, and any other value, go to the plugin's log. Without a plugin instance the
    // message is lost.
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin != nullptr) {
        l_plugin->UpgLogPlugin("%s", l_text);
    }
}

/* ---- File and path helpers ---------------------------------------------- */

void C_MAP_UPG_CARTOTREE::BuildUpgFilePath(CMMString& p_relative, CMMString& p_file_path) {
    // This is plain concatenation: no '/' is inserted between the drive and the relative path.
    p_file_path = m_media_carto_drive + p_relative;
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()  p_file_path = %s", TICK,
                 LOG_ARG("BuildUpgFilePath"), LOG_ARG(p_file_path.GetBuffer()));
}

// Existence is tested by opening for reading, so a file that exists but cannot be opened counts as
// missing (0).
int C_MAP_UPG_CARTOTREE::IsExistFile(const CMMString& p_path) {
    FILE* l_file = fsFopen(p_path.GetBuffer(), "r");
    if (l_file != nullptr) {
        fclose(l_file);
        return 1;
    }
    LogCartoTree("(IsExistFile) fopen (%s) return NULL !!!\n", LOG_ARG(p_path.GetBuffer()));
    return 0;
}

int C_MAP_UPG_CARTOTREE::CheckIfDirectoryExist(CMMString p_dir) {
    DIR* l_dir = fsOpendir(p_dir.GetBuffer());
    if (l_dir == nullptr) {
        return 0;
    }
    closedir(l_dir);
    return 1;
}

// Keeps the text after the last '/'; for example "/MAPPE/040/040.BIN" yields "040.BIN". On -1,
// p_name is left untouched.
int C_MAP_UPG_CARTOTREE::XtractFile(CMMString p_path, CMMString& p_name) {
    int l_pos = p_path.FindReverse('/');
    if (l_pos < 0) {
        return -1;
    }
    p_name = p_path.After(l_pos + 1);
    return 0;
}

/* ---- Descriptors -------------------------------------------------------- */

int C_MAP_UPG_CARTOTREE::LoadDescriDataInMemory(const char* p_path, CMMArray<CMMString>& p_lines) {
    // A null path is handled the same way as a file that cannot be opened.
    FILE* l_file = (p_path != nullptr) ? fsFopen(p_path, "r") : nullptr;
    if (l_file == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s(),  fopen (%s) return NULL !!!\n ", TICK,
                     LOG_ARG("LoadDescriDataInMemory"), LOG_ARG(p_path != nullptr ? p_path : ""));
        return -1;
    }
    char l_buffer[k_descri_buffer_size];
    int l_result = 0;
    while (!feof(l_file)) {
        memset(l_buffer, 0, sizeof(l_buffer));
        // Clearing the buffer first makes an empty result detectable. A line longer than 249
        // characters comes back in several pieces, and each piece becomes its own entry.
        if (fgets(l_buffer, k_descri_read_limit, l_file) == nullptr || l_buffer[0] == '\0') {
            /* A read cut short (medium pulled out, I/O error) never reaches the end of the
             * file; the lines so far are not the descriptor, and a country copied from part
             * of its list would lose the rest when its old folder goes. */
            if (ferror(l_file)) {
                // The lines already read stay in p_lines, so the caller still has to free them.
                l_result = -1;
                break;
            }
            continue;
        }
        // fgets keeps the newline, so each stored line, and therefore its last column, still ends
        // with it.
        p_lines.Add(CMMString(l_buffer));
    }
    fclose(l_file);
    return l_result;
}

// Fills the first four columns in order from the comma-separated fields. If a comma is missing at
// some step, that column and the ones after it keep their previous values, and the whole remainder
// goes to m_column4. For example "A,B,C" sets kind A, column1 B and column4 "C", and leaves
// relative_path and column3 as they were.
int C_MAP_UPG_CARTOTREE::GetUniqueDescriDatInfo(CMMString& p_line, t_upg_descri_dat_elt* p_elt) {
    if (p_elt == nullptr) {
        return -1;
    }
    CMMString* l_columns[4] = {&p_elt->m_kind, &p_elt->m_column1, &p_elt->m_relative_path,
                               &p_elt->m_column3};
    CMMString l_rest(p_line);
    for (int i = 0; i < 4; i++) {
        int l_comma = l_rest.Find(',', 0);
        if (l_comma >= 0) {
            *l_columns[i] = l_rest.Before(l_comma - 1);
            l_rest = l_rest.After(l_comma + 1);
        }
    }
    // Only the fifth field is kept: everything from its closing comma onward is dropped.
    int l_comma = l_rest.Find(',', 0);
    if (l_comma >= 0) {
        p_elt->m_column4 = l_rest.Before(l_comma - 1);
    } else {
        p_elt->m_column4 = l_rest;
    }
    return 0;
}

// Turns each backslash into '/' in place, stopping at p_length or at the NUL, whichever comes
// first. The only failure is a null pointer.
int C_MAP_UPG_CARTOTREE::UpdateFileNameIfNeeded(char* p_text, int p_length) {
    if (p_text == nullptr) {
        return -1;
    }
    for (int i = 0; i < p_length && p_text[i] != '\0'; i++) {
        if (p_text[i] == '\\') {
            p_text[i] = '/';
        }
    }
    return 0;
}

/* The string's bytes cannot be changed in place: convert a copy and store it back. */
static int UpdateRelativePath(C_MAP_UPG_CARTOTREE& p_tree, t_upg_descri_dat_elt& p_elt) {
    // If allocation fails, the null pointer makes UpdateFileNameIfNeeded return -1. The path then
    // stays unconverted and the error reaches the caller.
    int l_length = p_elt.m_relative_path.GetLength();
    char* l_text = new (std::nothrow) char[l_length + 1];
    if (l_text != nullptr) {
        memcpy(l_text, p_elt.m_relative_path.GetBuffer(), l_length + 1);
    }
    int l_result = p_tree.UpdateFileNameIfNeeded(l_text, l_length);
    if (l_result == 0) {
        // The converted text is stored with its explicit length, so the copy's NUL is not relied
        // on.
        p_elt.m_relative_path = CMMString(l_text, l_length);
    }
    delete[] l_text;
    return l_result;
}

// The lines are taken by value. Each element is added to p_out before its result is checked, so on
// -1 the failing line's element is already in the output.
int C_MAP_UPG_CARTOTREE::ConvertDataIntoDescriDatEltList(CMMArray<CMMString> p_lines,
                                                         CMMArray<t_upg_descri_dat_elt>& p_out) {
    for (int i = 0; i < p_lines.GetSize(); i++) {
        t_upg_descri_dat_elt l_elt;
        CMMString* l_line = p_lines.GetPtr(i);
        int l_result = (l_line != nullptr) ? GetUniqueDescriDatInfo(*l_line, &l_elt) : -1;
        if (l_result == 0) {
            l_result = UpdateRelativePath(*this, l_elt);
        }
        p_out.Add(l_elt);
        if (l_result == -1) {
            LogCartoTree(
                "%ld - (C_MAP_UPG_CARTOTREE)  %s() An error occured on "
                "'UpdateFileNameIfNeeded'",
                TICK, LOG_ARG("ConvertDataIntoDescriDatEltList"));
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s()  ERROR Occured", TICK,
                         LOG_ARG("ConvertDataIntoDescriDatEltList"));
            SYSTOOL_LogMsgNoFormat(false, "%s", "");
            return -1;
        }
    }
    return 0;
}

// Purges each string, then empties the array itself.
void C_MAP_UPG_CARTOTREE::FreeDescriDatData(CMMArray<CMMString>& p_lines) {
    for (int i = 0; i < p_lines.GetSize(); i++) {
        CMMString* l_line = p_lines.GetPtr(i);
        if (l_line != nullptr) {
            l_line->Purge();
        }
    }
    p_lines.Purge();
}

void C_MAP_UPG_CARTOTREE::BuildMainDescriDatFilePath(CMMString& p_out, const char* p_name,
                                                     int p_length) {
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() - L_%d", TICK,
                 LOG_ARG("BuildMainDescriDatFilePath"), 2882);
    // A null name is treated as an empty name.
    if (p_name == nullptr) {
        p_name = "";
    }
    switch (m_perimeter) {
        case PERIMETER_0:
        case PERIMETER_1: {
            // The name is cut to p_length characters or to its NUL, whichever comes first, and
            // p_length <= 0 adds no name at all. Perimeters 0 and 1 append to p_out instead of
            // replacing it, so p_out must start empty. Perimeters 2 and 3 replace it with root +
            // "/" + name. Any other value leaves p_out unchanged.
            int l_length = (p_length > 0) ? (int)strnlen(p_name, (size_t)p_length) : 0;
            p_out.Add(m_media_carto_drive);
            p_out.Add(p_name, l_length);
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) l_descri_file = '%s'", TICK,
                         LOG_ARG(p_out.GetBuffer()));
            break;
        }
        case PERIMETER_2:
        case PERIMETER_3:
            p_out = m_media_root_path + "/" + p_name;
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() l_descri_file = '%s'", TICK,
                         LOG_ARG("BuildMainDescriDatFilePath"), LOG_ARG(p_out.GetBuffer()));
            break;
        default:
            break;
    }
}

// The prefix test is case-sensitive; an empty tag matches any text.
static bool BeginsWith(const CMMString& p_text, const char* p_tag) {
    return strncmp(p_text.GetBuffer(), p_tag, strlen(p_tag)) == 0;
}

int C_MAP_UPG_CARTOTREE::SaveMainDescriDatIntoSpecifiedList(CMMArray<CMMString>& p_lines) {
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()  L_%d", TICK,
                 LOG_ARG("SaveMainDescriDatIntoSpecifiedList"), 3152);
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() p_data_List.size = %d", TICK,
                 LOG_ARG("SaveMainDescriDatIntoSpecifiedList"), LOG_ARG(p_lines.GetSize()));

    /* One element for every line: a column a line leaves out keeps the previous value. */
    t_upg_descri_dat_elt l_elt;
    // Each line is classified by the prefix of its first column and is always added to
    // m_main_descri_list as well.
    for (int i = 0; i < p_lines.GetSize(); i++) {
        CMMString* l_line = p_lines.GetPtr(i);
        int l_result = (l_line != nullptr) ? GetUniqueDescriDatInfo(*l_line, &l_elt) : -1;
        if (l_result == 0) {
            l_result = UpdateRelativePath(*this, l_elt);
        }
        // On failure, the elements of earlier lines stay in the member lists.
        if (l_result == -1) {
            LogCartoTree(
                "%ld - (C_MAP_UPG_CARTOTREE) %s() An error occured on "
                "'UpdateFileNameIfNeeded' or 'GetUniqueDescriDatInfo' \n",
                TICK, LOG_ARG("SaveMainDescriDatIntoSpecifiedList"));
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()  ERROR Occured \n", TICK,
                         LOG_ARG("SaveMainDescriDatIntoSpecifiedList"));
            return -1;
        }
        // The DB_DOWNLOAD test runs first, so an element lands in at most one of the three kind
        // lists.
        if (BeginsWith(l_elt.m_kind, "DB_DOWNLOAD")) {
            m_db_dwnl_list.Add(l_elt);
        } else if (BeginsWith(l_elt.m_kind, "GRUPPO_ROOT")) {
            m_gruppo_root_list.Add(l_elt);
        } else if (BeginsWith(l_elt.m_kind, "ICON_BRANDS")) {
            m_icon_brands_list.Add(l_elt);
        }
        m_main_descri_list.Add(l_elt);
    }
    return 0;
}

// Returns 1 when the file name after the last '/' begins with the first p_length characters of
// p_name. p_length 0 matches any file, and a path without '/' never matches. For example
// "MAPPE/CD_VER.NAV.inf" matches "CD_VER.NAV".
int C_MAP_UPG_CARTOTREE::GetUpgDescriRelativeFile(CMMString& p_relative, const char* p_name,
                                                  int p_length) {
    if (p_name == nullptr || p_length < 0) {
        return 0;
    }
    int l_pos = p_relative.FindReverse('/');
    if (l_pos < 0) {
        return 0;
    }
    CMMString l_file = p_relative.After(l_pos + 1);
    if (strncmp(l_file.GetBuffer(), p_name, (size_t)p_length) != 0) {
        return 0;
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() - '%s' found in file : (%s)", TICK,
                 LOG_ARG("GetUpgDescriRelativeFile"), LOG_ARG(p_name),
                 LOG_ARG(p_relative.GetBuffer()));
    return 1;
}

int C_MAP_UPG_CARTOTREE::CheckUpgDescriRelativeFile(CMMArray<t_upg_descri_dat_elt>& p_list,
                                                    const char* p_name, int p_length,
                                                    int* p_index) {
    // *p_index is reset to -1 at each element. A non-empty list with no match therefore leaves it
    // at -1, while an empty list leaves it as the caller passed it.
    for (int i = 0; i < p_list.GetSize(); i++) {
        if (p_index != nullptr) {
            *p_index = -1;
        }
        t_upg_descri_dat_elt* l_elt = p_list.GetPtr(i);
        if (l_elt != nullptr &&
            GetUpgDescriRelativeFile(l_elt->m_relative_path, p_name, p_length)) {
            if (p_index != nullptr) {
                *p_index = i;
            }
            return 0;
        }
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() Missing file ", TICK,
                 LOG_ARG("CheckUpgDescriRelativeFile"));
    return -1;
}

int C_MAP_UPG_CARTOTREE::FindUpgDescriArchive(CMMArray<t_upg_descri_dat_elt>& p_list,
                                              const char* p_name, int* p_index) {
    static const char* const l_fn = "FindUpgDescriArchive";
    /* The archive itself, not a side file whose name merely begins with it: "040.BIN.inf"
     * taken for "040.BIN" would install the country without its map data. */
    for (int i = 0; p_name != nullptr && i < p_list.GetSize(); i++) {
        t_upg_descri_dat_elt* l_elt = p_list.GetPtr(i);
        CMMString l_file;
        if (l_elt == nullptr || XtractFile(l_elt->m_relative_path, l_file) != 0 ||
            strcasecmp(l_file.GetBuffer(), p_name) != 0) {
            continue;
        }
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() - '%s' found in file : (%s)", TICK,
                     LOG_ARG(l_fn), LOG_ARG(p_name), LOG_ARG(l_elt->m_relative_path.GetBuffer()));
        if (p_index != nullptr) {
            *p_index = i;
        }
        return 0;
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() Missing file ", TICK, LOG_ARG(l_fn));
    return -1;
}

// Matches are by prefix, with DVD_VER.NAV checked first. An unrecognised name still returns 0 and
// leaves *p_type unchanged; -1 comes only from a path without '/'.
int C_MAP_UPG_CARTOTREE::SetUpgType(CMMString& p_path, t_upg_plugin_type* p_type) {
    CMMString l_file;
    if (XtractFile(p_path, l_file) == -1) {
        return -1;
    }
    if (BeginsWith(l_file, "DVD_VER.NAV")) {
        LogCartoTree(" UpgradeType = LIST_COUNTRY \n");
        if (p_type != nullptr) {
            *p_type = LIST_COUNTRY;
        }
    } else if (BeginsWith(l_file, "CD_VER.NAV")) {
        LogCartoTree(" UpgradeType = MODULE_COUNTRY \n");
        if (p_type != nullptr) {
            *p_type = MODULE_COUNTRY;
        }
    } else {
        LogCartoTree(" UpgradeType = NONE \n");
    }
    return 0;
}

// Builds the main descriptor path, loads its lines, sorts them into the member lists, and picks
// the version file. The type is set only when that file exists. The member lists are appended to,
// never cleared, so a second call adds the same elements again.
t_upg_plugin_type C_MAP_UPG_CARTOTREE::GetUpgradeType(const char* p_name, int p_length,
                                                      const CMMString& /* p_unused */) {
    t_upg_plugin_type l_type = NONE;
    CMMArray<CMMString> l_lines(10, 10);
    bool l_ok = false;

    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() - L_%d", TICK, LOG_ARG("GetUpgradeType"), 183);
    if (p_name == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s() p_descri_root_file = '%s' is NULL", TICK,
                     LOG_ARG("GetUpgradeType"), LOG_ARG(""));
    } else {
        CMMString l_path;
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() Call \"BuildMainDescriDatFilePath()\"", TICK,
                     LOG_ARG("GetUpgradeType"));
        BuildMainDescriDatFilePath(l_path, p_name, p_length);
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() Call \"LoadDescriDataInMemory()\"", TICK,
                     LOG_ARG("GetUpgradeType"));
        int l_result = LoadDescriDataInMemory(l_path.GetBuffer(), l_lines);
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() l_data_List_tmp.size = %d ", TICK,
                     LOG_ARG("GetUpgradeType"), LOG_ARG(l_lines.GetSize()));
        // The short-circuit order matters: each step runs only if the one before it succeeded.
        if (l_result != -1 && SaveMainDescriDatIntoSpecifiedList(l_lines) != -1 &&
            GetUpgDVDorCDValidFileIfFound(nullptr) != -1) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) GetUpgradeType()  m_map_plgin_DVD_or_CD = %s",
                         TICK, LOG_ARG(m_map_plgin_DVD_or_CD.GetBuffer()));
            if (IsExistFile(m_map_plgin_DVD_or_CD) == 1) {
                if (SetUpgType(m_map_plgin_DVD_or_CD, &l_type) != -1) {
                    // m_upgrade_type changes only on full success. On any failure the function
                    // returns NONE and the member keeps its old value.
                    m_upgrade_type = l_type;
                    l_ok = true;
                }
            } else {
                LogCartoTree("%ld - GetUpgradeType() Invalid SUPPORT UpgradeType = NONE\n", TICK);
            }
        }
    }
    if (!l_ok) {
        LogCartoTree("%ld - GetUpgradeType()  ERROR in progression occured \n", TICK);
    }
    // The loaded lines are freed on every path, including a load that stopped partway.
    FreeDescriDatData(l_lines);
    return l_type;
}

// The first element whose file name begins with a listed version name sets m_map_plgin_DVD_or_CD
// to the drive plus that element's relative path.
int C_MAP_UPG_CARTOTREE::GetUpgDVDorCDValidFileIfFound(t_upg_descri_dat_elt* /* p_unused */) {
    static const char* const l_fn = "GetUpgDVDorCDValidFileIfFound";
    /* The DVD file wins over the CD file; each logs with its own spacing. */
    static const struct {
        const char* name;
        const char* position;
        const char* found;
        const char* path;
    } l_files[2] = {
        {"DVD_VER.NAV", "%ld - (C_MAP_UPG_CARTOTREE) %s()  position=%d",
         "%ld - (C_MAP_UPG_CARTOTREE) %s()  UPG_MAP_DVD_OR_CD_FILE upg type: %s "
         "_file FOUND: %s\n",
         "%ld - (C_MAP_UPG_CARTOTREE) %s()  m_map_plgin_DVD_or_CD: %s \n"},
        {"CD_VER.NAV", "%ld - (C_MAP_UPG_CARTOTREE)  %s()  position %d \n",
         "%ld - (C_MAP_UPG_CARTOTREE)  %s()  UPG_MAP_DVD_OR_CD_FILE upg type: %s "
         "_file FOUND: %s\n",
         "%ld - (C_MAP_UPG_CARTOTREE)  %s()  m_map_plgin_DVD_or_CD: %s \n"},
    };
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()  L_%d", TICK, LOG_ARG(l_fn), 3361);
    int l_index = -1;
    // With an empty main list, it returns -1 and leaves m_map_plgin_DVD_or_CD unchanged.
    if (m_main_descri_list.GetSize() > 0) {
        for (const auto& l_file : l_files) {
            if (CheckUpgDescriRelativeFile(m_main_descri_list, l_file.name,
                                           (int)strlen(l_file.name), &l_index) != 0) {
                continue;
            }
            // l_index is valid here, because a result of 0 from CheckUpgDescriRelativeFile comes
            // with the matching index set.
            t_upg_descri_dat_elt* l_elt = m_main_descri_list.GetPtr(l_index);
            LogCartoTree(l_file.position, TICK, LOG_ARG(l_fn), LOG_ARG(l_index));
            LogCartoTree(l_file.found, TICK, LOG_ARG(l_fn), LOG_ARG(l_file.name),
                         LOG_ARG(l_elt->m_relative_path.GetBuffer()));
            m_map_plgin_DVD_or_CD = m_media_carto_drive + l_elt->m_relative_path;
            LogCartoTree(l_file.path, TICK, LOG_ARG(l_fn),
                         LOG_ARG(m_map_plgin_DVD_or_CD.GetBuffer()));
            return 0;
        }
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s()   Missing file\n", TICK, LOG_ARG(l_fn));
    return -1;
}
