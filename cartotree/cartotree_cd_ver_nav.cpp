/*
 * The card's version file "CD_VER.NAV": six lines naming the data of the
 * country installed, in the cartography directory and in the country's
 * temporary folder.
 */
#include "C_MAP_UPG_CARTOTREE.h"

#include <fcntl.h>

#include <C_MAP_UPG_PLUGIN.h>
#include <host/systool.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

// Rewrites the card's CD_VER.NAV under p_dest from values the plugin reads for p_cid, then copies
// the new file into the country's temporary folder MAPPE/TEMP_<cid>/ under the same p_dest. The
// old file is removed first, but a failed removal is only logged, because the later open truncates
// it anyway. The plugin instance must exist and GetCIDValuesFromDVD must succeed before the new
// file is opened; either failure returns -1. The result is 0 only when the whole text was written,
// the copy returned something other than -1 and the descriptor closed.
int C_MAP_UPG_CARTOTREE::UpdateCdVerNavFile(CMMString p_dest, CMMString p_name, CMMString p_cid) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - C_MAP_UPG_CARTOTREE::UpdateCdVerNavFile ",
                           (long)tickGet());
    // p_dest is joined directly to the name, so it must already end with a separator: "/SD/" gives
    // "/SD/CD_VER.NAV".
    CMMString l_card_file = p_dest + "CD_VER.NAV";
    if (rm(l_card_file.GetBuffer()) == -1) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - %s '%s'", (long)tickGet(),
                               "UpdateCdVerNavFile() : suppression failed!",
                               l_card_file.GetBuffer());
    }
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        return -1;
    }
    CMMString l_name, l_quarter, l_year, l_date, l_provider;
    // The name read here is only logged. The CD_NAME line written below takes p_name instead.
    if (l_plugin->GetCIDValuesFromDVD(p_cid, l_name, l_quarter, l_year, l_date, l_provider) == -1) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - %s", (long)tickGet(),
                               "UpdateCdVerNavFile() : GetCIDValuesFromDVD failed!");
        return -1;
    }
    // The same tick is used for all six log lines, so they can be read as one group.
    long l_tick = (long)tickGet();
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : CD_NAME = %s", l_tick,
                           l_name.GetBuffer());
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : QUARTER = %s", l_tick,
                           l_quarter.GetBuffer());
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : YEAR =    %s", l_tick,
                           l_year.GetBuffer());
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : DELIVERY_DATE = %s", l_tick,
                           l_date.GetBuffer());
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : PROVIDER = %s", l_tick,
                           l_provider.GetBuffer());
    SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : Creation of new CD_VER.NAV",
                           l_tick);

    // This target uses the MAPPE/TEMP_<cid> layout that CopyCountry creates under the cartography
    // volume.
    CMMString l_copy_target = p_dest + "MAPPE/" + "TEMP_" + p_cid + "/" + "CD_VER.NAV";
    /* Truncated on open: a file that could not be removed keeps no stale bytes. */
    int l_fd = fsOpen(l_card_file.GetBuffer(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (l_fd < 0) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - %s '%s'", (long)tickGet(),
                               "UpdateCdVerNavFile() : Failed to create file",
                               l_card_file.GetBuffer());
        return -1;
    }
    // Writes six "KEY:value" lines in a fixed order. With cid "X", the first line is "CID:X". The
    // delivery date goes under the key DATA_MAPPE.
    CMMString l_text = CMMString("CID:") + p_cid + "\n" + "CD_NAME:" + p_name + "\n" +
                       "CD_PROVIDER:" + l_provider + "\n" + "DATA_MAPPE:" + l_date + "\n" +
                       "QUARTER:" + l_quarter + "\n" + "YEAR:" + l_year + "\n";
    int l_length = (int)l_text.GetLength();
    int l_written = (int)fsWrite(l_fd, l_text.GetBuffer(), (size_t)l_length);
    /* A missing or partial version file fails the country, which is then tried again. */
    int l_result = 0;
    // A short write is an error. For example, 120 bytes to write with 80 written gives -1, and the
    // copy into the temporary folder is skipped.
    if (l_written != l_length) {
        SYSTOOL_LogMsgNoFormat(false,
                               "%ld - UpdateCdVerNavFile() : *** write value %s in '%s' FAILED *** "
                               "[%d] to write and [%d] written",
                               (long)tickGet(), l_text.GetBuffer(), p_cid.GetBuffer(), l_length,
                               l_written);
        l_result = -1;
    } else if (XtendedCopyBlkWithTriesIfError(l_card_file.GetBuffer(), l_copy_target.GetBuffer()) ==
               -1) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - UpdateCdVerNavFile() : copy  %s in '%s' FAILED \n",
                               (long)tickGet(), l_card_file.GetBuffer(), l_copy_target.GetBuffer());
        l_result = -1;
    }
    // The close is tried on every path after a successful open. A failed close returns -1 whatever
    // the write and the copy gave.
    if (fsClose(l_fd) != 0) {
        SYSTOOL_LogMsgNoFormat(false,
                               "%ld - UpdateCdVerNavFile() : *** close file  '%s' FAILED ***",
                               (long)tickGet(), l_card_file.GetBuffer());
        return -1;
    }
    return l_result;
}
