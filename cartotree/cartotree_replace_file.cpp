/*
 * Replacement of a file of the card that the navigation reads in place (the
 * shared files and the other common files): the new copy is written beside
 * it under a temporary name and synced before it takes the name, so that an
 * interruption never leaves a cut file under the real name. A side file that
 * describes the old copy goes before the old copy does, so the card never
 * shows a new file with the old file's side file: the shared-file decision
 * replaces a file found without its side file.
 */
#include "C_MAP_UPG_CARTOTREE.h"

#include <strings.h>
#include <sys/stat.h>

#include <C_MAP_UPG_PLUGIN.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>

#include "cartotree_internal.h"

namespace {

/* What a replacement is written as before it takes its name; the next copy of the same file
   writes over a leftover, and the common-files copy removes one it does not write over. */
const char* const k_temporary_suffix = ".TMP";
const char* const k_side_file_suffix = ".inf";

bool IsPresent(const CMMString& p_path) {
    struct stat l_status;
    return fsStat(p_path.GetBuffer(), &l_status) == 0;
}

/* Bytes of a file; -1 when it cannot be told. */
long long SizeOf(const CMMString& p_path) {
    struct stat l_status;
    return fsStat(p_path.GetBuffer(), &l_status) == 0 ? (long long)l_status.st_size : -1;
}

/* 1 when the volume of p_destination lacks the room for p_bytes beside the file there but has
   it once that file is gone; 0 otherwise. */
int RoomOnlyWithoutOldFile(const CMMString& p_destination, long long p_bytes) {
    struct unit_statfs l_volume;
    long long l_old = SizeOf(p_destination);
    if (p_bytes < 0 || l_old <= 0 || fsStatfs(p_destination.GetBuffer(), &l_volume) != 0) {
        return 0;
    }
    long long l_free = (long long)l_volume.f_bavail * (long long)l_volume.f_bsize;
    return (l_free < p_bytes && l_free + l_old >= p_bytes) ? 1 : 0;
}

/* 0 when the file is gone, whether it was there or not. */
int RemoveIfPresent(const CMMString& p_path) {
    if (!IsPresent(p_path)) {
        return 0;
    }
    return rm(p_path.GetBuffer());
}

}  // namespace

int C_MAP_UPG_CARTOTREE::ReplaceFileWithTriesIfError(const char* p_source,
                                                     const char* p_destination,
                                                     bool p_side_file_follows) {
    static const char* const l_fn = "ReplaceFileWithTriesIfError";
    if (p_source == nullptr || p_destination == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() [ERROR] some input elements are NULL",
                     TICK, LOG_ARG(l_fn));
        return -1;
    }
    CMMString l_destination(p_destination);
    CMMString l_temporary = l_destination + k_temporary_suffix;
    CMMString l_stale = l_destination + k_side_file_suffix;
    if (XtendedCopyBlkWithTriesIfError(p_source, l_temporary.GetBuffer()) == -1) {
        /* A card too full for two copies: the old one goes first, and until the copy is in
         * place the card holds the file without its side file, which the next run replaces. */
        C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
        if (l_plugin == nullptr || l_plugin->CanUpgContinue(0) == 0 ||
            RoomOnlyWithoutOldFile(l_destination, SizeOf(CMMString(p_source))) == 0) {
            return -1;
        }
        LogCartoTree(
            "%ld - (C_MAP_UPG_CARTOTREE) - %s() no room for '%s' beside '%s': the old "
            "file goes first",
            TICK, LOG_ARG(l_fn), LOG_ARG(l_temporary.GetBuffer()),
            LOG_ARG(l_destination.GetBuffer()));
        if ((p_side_file_follows && RemoveIfPresent(l_stale) != 0) ||
            RemoveIfPresent(l_temporary) != 0 || RemoveIfPresent(l_destination) != 0 ||
            XtendedCopyBlkWithTriesIfError(p_source, l_temporary.GetBuffer()) == -1) {
            return -1;
        }
    }
    if (fsSync(l_temporary.GetBuffer()) != 0) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() sync of '%s' FAILED (errno = 0x%X)", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_temporary.GetBuffer()), LOG_ARG(errnoGet()));
        return -1;
    }
    /* The new copy is whole on the card: the swap needs no medium and runs to its end. */
    if ((p_side_file_follows && RemoveIfPresent(l_stale) != 0) ||
        RemoveIfPresent(l_destination) != 0) {
        LogCartoTree(
            "%ld - (C_MAP_UPG_CARTOTREE) - %s() remove of the old '%s' FAILED (errno = 0x%X)", TICK,
            LOG_ARG(l_fn), LOG_ARG(l_destination.GetBuffer()), LOG_ARG(errnoGet()));
        return -1;
    }
    if (fsRename(l_temporary.GetBuffer(), l_destination.GetBuffer()) != 0) {
        LogCartoTree(
            "%ld - (C_MAP_UPG_CARTOTREE) - %s() rename of '%s' into '%s' FAILED (errno = 0x%X)",
            TICK, LOG_ARG(l_fn), LOG_ARG(l_temporary.GetBuffer()),
            LOG_ARG(l_destination.GetBuffer()), LOG_ARG(errnoGet()));
        return -1;
    }
    return 0;
}

int C_MAP_UPG_CARTOTREE::DropTemporaryCopy(const CMMString& p_destination) {
    return RemoveIfPresent(p_destination + k_temporary_suffix);
}

int C_MAP_UPG_CARTOTREE::ComonfileSideListedAfter(int p_index, const CMMString& p_file,
                                                  const CMMString& p_destination) {
    CMMString l_side = p_file + k_side_file_suffix;
    for (int i = p_index + 1; i < m_main_descri_list.GetSize(); i++) {
        const t_upg_descri_dat_elt* l_elt = m_main_descri_list.GetPtr(i);
        CMMString l_name;
        if (XtractFile(l_elt->m_relative_path, l_name) == 0 &&
            strcasecmp(l_name.GetBuffer(), l_side.GetBuffer()) == 0) {
            return ComonfileIsCopied(*l_elt, p_destination + k_side_file_suffix);
        }
    }
    return 0;
}
