/*
 * Checks a card folder against the medium folder it was upgraded from, as the
 * files of the medium say (its descriptors, version file, side files and
 * archives), not from a description: any medium can be checked.
 *
 * A card is a faithful upgrade when every checked country folder "MAPPE/<cid>"
 * holds exactly the files of its archives and its plain files, byte for byte
 * (names compared without case, as on the FAT card; archive entries named as
 * the plugin's extractor names them, their folders made whether or not the
 * archive lists them), and a "CD_VER.NAV" equal to the one the medium's
 * version file gives; when the shared files "GRUPPO_4_ROOT.DAT" and
 * "db_dwnl_gl.out" are what the unit decides to keep: the card's copy when
 * its "VER" is newer, or equal and the file passes the "CRC" of the card's
 * own side file, the medium's copy otherwise; when the icon-brand files are
 * the medium's; and when no "TEMP_" or "OLD_" folder is left in "MAPPE/". A
 * country left only as "TEMP_" or "OLD_" is checked, and missing.
 *
 * The archives are read with libarchive, independently of the extractor.
 * Host folders only; nothing waits. Throws medium::Error only when the medium
 * itself cannot be read (no main descriptor); everything else is a difference.
 */
#ifndef TOOLS_MEDIUM_CARD_VERIFIER_H
#define TOOLS_MEDIUM_CARD_VERIFIER_H

#include <functional>
#include <string>
#include <vector>

#include <medium/medium_builder.h>

namespace medium {

struct Difference {
    std::string cid;  /* the country concerned; empty for shared files and leftovers */
    std::string path; /* relative to the card folder */
    std::string what; /* "missing", "extra", "differs", "older", "left over", ... */
};

struct VerifyOptions {
    /* Countries that must be installed; empty: every country of the medium
     * that has a folder on the card. */
    std::vector<std::string> countries;
    /* Told the share of the medium's bytes compared so far, 0 to 100, rising,
     * 100 last; may be empty. Called on the caller's thread. */
    std::function<void(int p_percent)> progress;
};

/* The differences, in a stable order; empty when the card is faithful. */
std::vector<Difference> verifyCard(const std::string& p_card, const std::string& p_medium,
                                   const VerifyOptions& p_options = {});

/* Every difference of two folders, file by file (for "the card is unchanged"). */
std::vector<Difference> compareFolders(const std::string& p_expected, const std::string& p_actual);

/* One line per difference: "040 MAPPE/040/A.DAT: differs". */
std::string describe(const Difference& p_difference);

}  // namespace medium

#endif  // TOOLS_MEDIUM_CARD_VERIFIER_H
