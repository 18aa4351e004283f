/*
 * Lists the points in an upgrade where the fault tests strike, and maps each fault to the result
 * the upgrade should then return. A Boundary names a scenario, a file operation, a path prefix and
 * which matching call (nth) to strike before. It also carries flags saying whether it lies past
 * the last write or past the last continuation check. arm hands a boundary and its action to
 * platform::armFault. faultName, opName and boundaryName give the text used in names and messages,
 * and opNamed turns an operation name back into a FaultOp.
 */
#include "boundaries.h"

namespace faults {

namespace {

using platform::FaultOp;

// Short aliases that keep the table rows readable.
const Scenario k_enough = Scenario::EnoughSpace;
const Scenario k_low = Scenario::LowSpace;
const Scenario k_continent = Scenario::ContinentChange;

// Every FaultOp, in the order opName lists them; opNamed searches only this list.
const FaultOp k_ops[] = {FaultOp::Create, FaultOp::MakeDir, FaultOp::Write,
                         FaultOp::Rename, FaultOp::Remove,  FaultOp::Delete,
                         FaultOp::Copy,   FaultOp::Sync,    FaultOp::Read};

/* Past the last country's last write. */
Boundary noWriteAfter(Boundary p_boundary) {
    // The boundary is taken by value, so the flag is set on a copy that is returned.
    p_boundary.pastLastWrite = true;
    return p_boundary;
}

/* Past the last country's last continuation check, which comes after its last write. */
Boundary late(Boundary p_boundary) {
    // late implies noWriteAfter, because a point past the last check is also past the last write.
    p_boundary.pastLastCheck = true;
    return noWriteAfter(p_boundary);
}

// Only sets the flag; expectedResult does not read it.
Boundary killed(Boundary p_boundary) {
    p_boundary.killed = true;
    return p_boundary;
}

}  // namespace

const char* faultName(Fault p_fault) {
    switch (p_fault) {
        case Fault::MediumPulledOut:
            return "medium_pulled_out";
        case Fault::Cancel:
            return "cancel";
        case Fault::CardFull:
            return "card_full";
        case Fault::PowerCut:
            return "power_cut";
    }
    // Returned for any value outside the named faults.
    return "?";
}

// The table is built once, on the first call, and returned by reference.
const std::vector<Boundary>& boundaries() {
    // nth counts the calls whose path starts with the prefix. "/sdhc:0/MAPPE/TEMP_" therefore
    // counts every country's temporary folder, while "/sdhc:0/MAPPE/TEMP_002" counts only 002's.
    // Because the side file's path begins with the main group file's, the old side file's removal
    // is the 1st Remove under "/sdhc:0/GRUPPO_4_ROOT.DAT", and the side file's rename is the 2nd
    // Rename.
    static const std::vector<Boundary> k_table = {
        // Enough space: copy, version file, common files (first country), sync, set aside,
        // old deletion, sync, rename into place; then the next country.
        killed({k_enough, "extraction_block", FaultOp::Write, "/sdhc:0/MAPPE/TEMP_", 1}),
        {k_enough, "extraction_block_of_002", FaultOp::Write, "/sdhc:0/MAPPE/TEMP_002", 2},
        {k_enough, "country_file_copy", FaultOp::Copy, "/sdhc:0/MAPPE/TEMP_", 1},
        killed({k_enough, "country_file_copy", FaultOp::Copy, "/sdhc:0/MAPPE/TEMP_", 11}),
        {k_enough, "version_file", FaultOp::Create, "/sdhc:0/CD_VER.NAV", 1},
        {k_enough, "version_file", FaultOp::Create, "/sdhc:0/CD_VER.NAV", 3},
        // Each shared file is written under a temporary name, synced, its old side file and
        // itself removed and the copy renamed into place; then its side file the same way.
        killed({k_enough, "group_file", FaultOp::Copy, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1}),
        killed({k_enough, "group_file_sync", FaultOp::Sync, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1}),
        killed({k_enough, "group_old_side_file", FaultOp::Remove, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1}),
        killed({k_enough, "group_old_file", FaultOp::Remove, "/sdhc:0/GRUPPO_4_ROOT.DAT", 2}),
        killed({k_enough, "group_into_place", FaultOp::Rename, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1}),
        killed({k_enough, "group_side_file", FaultOp::Copy, "/sdhc:0/GRUPPO_4_ROOT.DAT.inf", 1}),
        killed(
            {k_enough, "group_side_into_place", FaultOp::Rename, "/sdhc:0/GRUPPO_4_ROOT.DAT", 2}),
        {k_enough, "download_database", FaultOp::Copy, "/sdhc:0/db_dwnl_gl.out", 2},
        {k_enough, "download_database_into_place", FaultOp::Rename, "/sdhc:0/db_dwnl_gl.out", 1},
        killed({k_enough, "download_database_into_place", FaultOp::Rename, "/sdhc:0/db_dwnl_gl.out",
                2}),
        {k_enough, "icon_brands", FaultOp::Copy, "/sdhc:0/MAPPE/BRAND_", 1},
        killed({k_enough, "set_aside", FaultOp::Rename, "/sdhc:0/MAPPE/0", 2}),
        noWriteAfter({k_enough, "set_aside", FaultOp::Rename, "/sdhc:0/MAPPE/0", 3}),
        killed({k_enough, "old_deletion", FaultOp::Delete, "/sdhc:0/MAPPE/OLD_", 1}),
        late({k_enough, "old_deletion", FaultOp::Delete, "/sdhc:0/MAPPE/OLD_", 2}),
        // The first 6 syncs are those of the common files that the first country brings.
        killed({k_enough, "sync", FaultOp::Sync, "/sdhc:0/", 7}),
        {k_enough, "sync", FaultOp::Sync, "/sdhc:0/", 8},
        late({k_enough, "sync", FaultOp::Sync, "/sdhc:0/", 12}),
        killed({k_enough, "into_place", FaultOp::Rename, "/sdhc:0/MAPPE/TEMP_", 2}),
        late({k_enough, "into_place", FaultOp::Rename, "/sdhc:0/MAPPE/TEMP_", 3}),
        killed({k_enough, "before_country_003", FaultOp::MakeDir, "/sdhc:0/MAPPE/TEMP_003", 1}),
        late({k_enough, "temporary_cleanup", FaultOp::Delete, "/sdhc:0/MAPPE/TEMP", 1}),
        // Low space, 003 then 002: set aside, old deletion, copy, version file, common files
        // (first country), rename into place.
        {k_low, "set_aside", FaultOp::Rename, "/sdhc:0/MAPPE/0", 1},
        {k_low, "set_aside", FaultOp::Rename, "/sdhc:0/MAPPE/0", 2},
        killed({k_low, "old_deletion", FaultOp::Delete, "/sdhc:0/MAPPE/OLD_", 1}),
        {k_low, "old_deletion", FaultOp::Delete, "/sdhc:0/MAPPE/OLD_", 2},
        {k_low, "extraction_block", FaultOp::Write, "/sdhc:0/MAPPE/TEMP_", 1},
        {k_low, "group_file", FaultOp::Copy, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1},
        killed({k_low, "into_place", FaultOp::Rename, "/sdhc:0/MAPPE/TEMP_", 1}),
        late({k_low, "into_place", FaultOp::Rename, "/sdhc:0/MAPPE/TEMP_", 2}),
        // Continent change: the group file removed, the cartography moved aside and
        // deleted, then the first country.
        {k_continent, "group_removal", FaultOp::Remove, "/sdhc:0/GRUPPO_4_ROOT.DAT", 1},
        killed({k_continent, "cartography_aside", FaultOp::Rename, "/sdhc:0/MAPPE", 1}),
        killed({k_continent, "cartography_deletion", FaultOp::Delete, "/sdhc:0/MAPPE_OLD", 1}),
        {k_continent, "after_deletion", FaultOp::MakeDir, "/sdhc:0/MAPPE/TEMP_001", 1},
    };
    return k_table;
}

// A pulled-out medium expects 3, a cancel 2 and a full card 4. Each becomes 1 past the last
// continuation check (pulled out, cancel) or past the last write (card full). So a late boundary
// gives 1 for all three, and noWriteAfter gives 1 only for a full card. A power cut has no
// expected result.
std::optional<int> expectedResult(const Boundary& p_boundary, Fault p_fault) {
    switch (p_fault) {
        case Fault::MediumPulledOut:
            return p_boundary.pastLastCheck ? 1 : 3;
        case Fault::Cancel:
            return p_boundary.pastLastCheck ? 1 : 2;
        case Fault::CardFull:
            return p_boundary.pastLastWrite ? 1 : 4;
        case Fault::PowerCut:
            break;
    }
    return std::nullopt;
}

const char* opName(FaultOp p_op) {
    switch (p_op) {
        case FaultOp::Create:
            return "create";
        case FaultOp::MakeDir:
            return "mkdir";
        case FaultOp::Write:
            return "write";
        case FaultOp::Rename:
            return "rename";
        case FaultOp::Remove:
            return "remove";
        case FaultOp::Delete:
            return "delete";
        case FaultOp::Copy:
            return "copy";
        case FaultOp::Sync:
            return "sync";
        case FaultOp::Read:
            return "read";
    }
    return "?";
}

// Matches opName's text exactly; an unknown name gives nullopt.
std::optional<FaultOp> opNamed(const std::string& p_name) {
    for (FaultOp l_op : k_ops) {
        if (p_name == opName(l_op)) return l_op;
    }
    return std::nullopt;
}

// Joins scenario, name and nth with underscores, so entries that share a name, such as
// version_file 1 and 3, still differ.
std::string boundaryName(const Boundary& p_boundary) {
    return std::string(scenarioName(p_boundary.scenario)) + "_" + p_boundary.name + "_" +
           std::to_string(p_boundary.nth);
}

// Forwards the boundary's operation, prefix and nth with the action, and returns armFault's result
// unchanged.
int arm(const Boundary& p_boundary, std::function<void(const std::string&)> p_action) {
    return platform::armFault(p_boundary.op, p_boundary.prefix, p_boundary.nth,
                              std::move(p_action));
}

// gtest uses this overload when it prints a Boundary, so messages show its boundaryName.
void PrintTo(const Boundary& p_boundary, std::ostream* p_out) {
    *p_out << boundaryName(p_boundary);
}

}  // namespace faults
