// Descriptions for FILES.BBS: the template of the first name group whose
// list or diff name is the file's name, with "~D" filled in from the
// archive's listing. Nothing is reported here; the query logs its own steps.
#include <string>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

constexpr const char* kToken = "~D";

// The template of the earliest group naming `name`; nullptr when none does.
// Within a group the list name wins over the diff name.
const std::string* template_for(const std::string& name) {
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    if (iequals(listnames[i].listname, name))
      return i < listdesc.size() ? &listdesc[i].desc : nullptr;
    if (i < diffnames.size() && iequals(diffnames[i].diffname, name))
      return i < diffdesc.size() ? &diffdesc[i].desc : nullptr;
  }
  return nullptr;
}

}  // namespace

void getdesc(const std::string& fname, std::string& desc) {
  desc.clear();
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);

  const std::string* chosen = template_for(name);
  if (chosen == nullptr) return;

  std::string tempdesc = *chosen;
  if (striinc(kToken, tempdesc) != std::string::npos) {
    // The archive is always the one in the download directory.
    std::string arcpath = cinf->dlpath + name + "." + ext;
    int day = get_num_from_arc(arcpath);
    strisrep(tempdesc, kToken, std::to_string(day));
  }
  desc = tempdesc;
}

}  // namespace vek
