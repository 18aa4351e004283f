/*
 * The source folder of mapupg-mkmedium, read into (or written from) a medium
 * description. Layout (the README's "Medium source format" gives the keys):
 *
 *   medium.json                       type, module, versions of the shared files
 *   shared/GRUPPO_4_ROOT.DAT          group file
 *   shared/db_dwnl_gl.out             download database
 *   icon_brands/...                   icon-brand files
 *   countries/<any>/country.json      cid, name, version, release, quarter, year,
 *                                     date, provider, [group_cid]
 *   countries/<any>/archive/...       files of "<cid>.BIN"
 *   countries/<any>/epc/..., phonemes/...   files of the other archives
 *   countries/<any>/plain/...         plain files
 *
 * Files are referred to by their host paths (FileSpec::source), so large
 * sources are streamed while the medium is built. Throws medium::Error with
 * the file and the reason when the source is not readable or not valid.
 */
#ifndef TOOLS_MEDIUM_MEDIUM_SOURCE_H
#define TOOLS_MEDIUM_MEDIUM_SOURCE_H

#include <string>
#include <vector>

#include <medium/medium_builder.h>

namespace medium {

Medium loadSource(const std::string& p_folder);
/* The same, and what in the source is likely a mistake though it builds:
 * unknown keys, a "group_cid" other than the CID, CIDs of different
 * continents; one line each. */
Medium loadSource(const std::string& p_folder, std::vector<std::string>& p_warnings);

/* Writes a source folder that loadSource reads back as p_medium (module path kept). */
void writeSource(const Medium& p_medium, const std::string& p_folder);

}  // namespace medium

#endif  // TOOLS_MEDIUM_MEDIUM_SOURCE_H
