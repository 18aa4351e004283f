// Feeds arbitrary descriptor files (DESCRI.DAT) to the cartography tree: the
// same bytes serve as the medium's main descriptor and as the descriptor of
// its country folder "040", and every reader and look-up built on them runs.
// Fails when a result leaves its documented set or a path keeps a backslash.
#include <C_MAP_UPG_CARTOTREE.h>
#include <C_MAP_UPG_PLUGIN.h>
#include <host/C_BCM_UPGRADE.h>
#include <string.h>

#include <cstdint>

#include "fuzz_unit.h"

namespace {

using fuzz_unit::require;

// The look-ups checked here may answer only 0 or -1; any other value fails the run.
bool isStatus(int result) { return result == 0 || result == -1; }

// Every element must exist, and its relative path must use only forward slashes.
void requireSlashPaths(CMMArray<t_upg_descri_dat_elt>& list) {
    for (int i = 0; i < list.GetSize(); i++) {
        t_upg_descri_dat_elt* elt = list.GetPtr(i);
        require(elt != nullptr, "descriptor list holds a null element");
        require(strchr(elt->m_relative_path.GetBuffer(), '\\') == nullptr,
                "a backslash left in a descriptor path");
    }
}

void readMainDescriptor(C_MAP_UPG_CARTOTREE& tree) {
    // 21 is the length of the descriptor path passed with it.
    t_upg_plugin_type type = tree.GetUpgradeType("DATA/MAPPE/DESCRI.DAT", 21, CMMString());
    require(type == NONE || type == LIST_COUNTRY || type == MODULE_COUNTRY, "upgrade type");
    requireSlashPaths(tree.m_main_descri_list);
    // Each tagged line is also in the main list, so the three tagged lists together cannot hold
    // more entries than it.
    require(tree.m_db_dwnl_list.GetSize() + tree.m_gruppo_root_list.GetSize() +
                    tree.m_icon_brands_list.GetSize() <=
                tree.m_main_descri_list.GetSize(),
            "a tagged line counted twice");
    require(isStatus(tree.GetUpgDVD_CurrVersNaviAbsolutePath()), "version file look-up");
    CMMString path;
    require(isStatus(tree.CheckAndGetGruppoAbsoluteSeekingPath("GRUPPO_4_ROOT.DAT", path)),
            "group file look-up");
    require(isStatus(tree.CheckAndGetDbDwnlAbsoluteSeekingPath("db_dwnl_gl.out", path)),
            "download database look-up");
}

void readCountryDescriptor(C_MAP_UPG_CARTOTREE& tree) {
    CMMArray<t_upg_descri_dat_elt> list(10, 10);
    // Country "040" matches the folder filled in LLVMFuzzerInitialize and the second copy of each
    // input.
    require(isStatus(tree.GetCountryListFiles(list, CMMString("040.BIN"))), "country file list");
    requireSlashPaths(list);
    CMMString path;
    require(isStatus(tree.CheckCIDFileinList(LIST_COUNTRY, C_BCM_UPGRADE::Instance(),
                                             CMMString("040.BIN"), path)),
            "country archive look-up");
    CMMArray<CMMString> lines(10, 10);
    CMMArray<t_upg_descri_dat_elt> elements(10, 10);
    // The group check runs only when the country descriptor both loads and converts, but the lines
    // are freed in every case.
    if (tree.LoadDescriDataInMemory("/bd0/DATA/MAPPE/040/DESCRI.DAT", lines) == 0 &&
        tree.ConvertDataIntoDescriDatEltList(lines, elements) == 0) {
        requireSlashPaths(elements);
        require(isStatus(tree.CheckGruppoValidityFile(CMMString("040"), elements)),
                "group validity");
    }
    tree.FreeDescriDatData(lines);
}

}  // namespace

// Runs once for the whole session. Each named file gets the 8 bytes of "VER=040\n", without the
// terminator.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_unit::setUp("descriptor_fuzz");
    // Files the usual descriptor lines name, so the look-ups go on past them.
    const char* const present[] = {"DATA/MAPPE/DVD_VER.NAV", "DATA/MAPPE/040/040.BIN",
                                   "DATA/MAPPE/040/GRUPPO_4_CID.DAT.inf"};
    for (const char* name : present) {
        const char text[] = "VER=040\n";
        fuzz_unit::writeFile(fuzz_unit::onMedium(name), text, sizeof(text) - 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    // Both descriptors receive the same bytes, so one input drives both the main and the country
    // readers.
    fuzz_unit::writeFile(fuzz_unit::onMedium("DATA/MAPPE/DESCRI.DAT"), text, size);
    fuzz_unit::writeFile(fuzz_unit::onMedium("DATA/MAPPE/040/DESCRI.DAT"), text, size);
    {
        CMMString card("/sdhc:0/MAPPE");
        // The tree is scoped so that it is destroyed before fuzz_unit::endInput runs.
        C_MAP_UPG_CARTOTREE tree(PERIMETER_3, CMMString("/bd0/"), card);
        readMainDescriptor(tree);
        readCountryDescriptor(tree);
    }
    fuzz_unit::endInput();
    return 0;
}
