// FILES.BBS upkeep: descriptions from the name groups' templates, adding
// entries (TOP, SORT, BOTTOM), renaming entries after a conversion. FILES.BBS
// is rewritten safely; a missing one is reported and never created.
#pragma once

#include <string>

namespace vek {

void getdesc(const std::string& fname, std::string& desc);
void update_list(const std::string& fname);
void multi_update_list();
void modify_fbbs_entry(const std::string& orig_entry, const std::string& new_entry);

}  // namespace vek
