/*
 * The medium's version file CURR_VERS_NAVI.TXT: one line per country with
 * its name, quarter, year, delivery date and provider.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <platform/fileio.h>
#include <platform/kernel.h>

#include "C_MAP_UPG_PLUGIN.h"

/* Lines are read in pieces of at most 299 characters. */
static const int k_version_line_size = 300;

// Copies p_line, cut to 299 characters, and puts into p_value the text between the p_n-th comma
// and the next comma, or the end of the line. For "a,b,c,d" with p_n 2 the value is "c". It
// returns -1, with p_value left cleared, when p_line is null, p_n is below 1, or there are fewer
// than p_n commas.
int C_MAP_UPG_PLUGIN::ExtractValueAfterComma(const char* p_line, int p_n, CMMString& p_value) {
    p_value.Clear();
    if (p_line == nullptr || p_n < 1) {
        return -1;
    }
    char l_buffer[k_version_line_size];
    // strncpy adds no terminator when the input fills the copy, hence the explicit one on the next
    // line.
    strncpy(l_buffer, p_line, k_version_line_size - 1);
    l_buffer[k_version_line_size - 1] = '\0';

    int l_commas = 0;
    for (char* l_p = l_buffer; *l_p != '\0'; l_p++) {
        if (*l_p != ',') {
            continue;
        }
        l_commas++;
        if (l_commas == p_n) {
            // Two commas in a row, or a comma at the end of the line, give an empty value that
            // still returns 0.
            char* l_start = l_p + 1;
            char* l_end = strchr(l_start, ',');
            if (l_end != nullptr) {
                *l_end = '\0';
            }
            p_value = l_start;
            return 0;
        }
    }
    return -1;
}

// Scans the tree's version file line by line for a line starting with "CID:" followed by the first
// three characters of p_cid. From that line it reads comma fields 3 to 7 as quarter, year, date,
// name and provider, and strips double quotes from the last three. It returns 0 at the first line
// whose fields all parse. A line that lacks a field is skipped, and the search goes on.
int C_MAP_UPG_PLUGIN::GetCIDValuesFromDVD(const CMMString& p_cid, CMMString& p_name,
                                          CMMString& p_quarter, CMMString& p_year,
                                          CMMString& p_date, CMMString& p_provider) {
    CMMString l_file_name;
    if (m_cartotree != nullptr) {
        l_file_name = m_cartotree->GetMapPlgin_DVD_CurrVersNavi();
    }
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) GetCIDValuesFromDVD l_file_name=%s ",
                     l_file_name.GetBuffer());

    FILE* l_file = fsFopen(l_file_name.GetBuffer(), "r");
    if (l_file == nullptr) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) GetCIDValuesFromDVD (fopen '%s') return ERROR (errno "
            "= 0x%X)",
            l_file_name.GetBuffer(), (unsigned)errnoGet());
    } else {
        /* fgets never writes past index 299, so the last byte always ends the text. */
        char l_line[k_version_line_size] = {0};
        while (!feof(l_file)) {
            if (fgets(l_line, k_version_line_size, l_file) == nullptr) {
                l_line[k_version_line_size - 1] = '\0';
                UpgradePluginLog(
                    "(C_MAP_UPG_PLUGIN) GetCIDValuesFromDVD (fget '%s') return ERROR "
                    "(errno = 0x%X)",
                    l_line, (unsigned)errnoGet());
                /* A read error would never reach the end of the file. */
                if (ferror(l_file)) {
                    break;
                }
                continue;
            }
            // The line is cut at the first \n and then at the first \r, so LF and CR-LF lines
            // compare the same.
            char* l_cut = strchr(l_line, '\n');
            if (l_cut != nullptr) {
                *l_cut = '\0';
            }
            l_cut = strchr(l_line, '\r');
            if (l_cut != nullptr) {
                *l_cut = '\0';
            }
            const char* l_colon = strchr(l_line, ':');
            // Only three characters of p_cid are compared, so a longer CID matches any line that
            // shares its first three.
            if (strlen(l_line) < 4 || strncmp(l_line, "CID:", 4) != 0 || l_colon == nullptr ||
                strncmp(l_colon + 1, p_cid.GetBuffer(), 3) != 0) {
                continue;
            }
            if (ExtractValueAfterComma(l_line, 3, p_quarter) != 0 ||
                ExtractValueAfterComma(l_line, 4, p_year) != 0 ||
                ExtractValueAfterComma(l_line, 5, p_date) != 0) {
                continue;
            }
            // Quarter and year keep any quotes; only the date, name and provider are stripped.
            p_date.SupprChar("\"");
            if (ExtractValueAfterComma(l_line, 6, p_name) != 0) {
                continue;
            }
            p_name.SupprChar("\"");
            if (ExtractValueAfterComma(l_line, 7, p_provider) != 0) {
                continue;
            }
            p_provider.SupprChar("\"");
            fclose(l_file);
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) GetCIDValuesFromDVD ('%s') = '%s' 'Q%s-%s' "
                "provided by %s the %s",
                p_cid.GetBuffer(), p_name.GetBuffer(), p_quarter.GetBuffer(), p_year.GetBuffer(),
                p_provider.GetBuffer(), p_date.GetBuffer());
            return 0;
        }
        fclose(l_file);
    }
    // On failure the name, quarter and year are cleared. p_date and p_provider may keep values
    // from a line that matched only in part.
    p_name.Clear();
    p_quarter.Clear();
    p_year.Clear();
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) CID '%s' not found or corrupted...", p_cid.GetBuffer());
    return -1;
}
