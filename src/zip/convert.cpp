// Archive conversion: every list or diff archive in the download directory
// that is not of the preferred type is unpacked there, packed again under the
// preferred type's letter, and its FILES.BBS entry renamed. The old archive
// goes only when the new one exists and FILES.BBS names it.

#include "cfg/config.h"
#include "dos/dos.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/text.h"
#include "purg/purg.h"
#include "zip/zip.h"

namespace vek {

void convert_archive() {
  log("Checking for files to archive-convert", 2, 0);
  // The letter in either case: ARCPREF z is the ZIP type.
  char pref = cinf->arcpref.empty() ? '\0' : dos::ascii_upper(cinf->arcpref[0]);
  switch (pref) {
    case 'A':
      convert('Z');
      convert('L');
      break;
    case 'L':
      convert('A');
      convert('Z');
      break;
    case 'Z':
      convert('A');
      convert('L');
      break;
    default:
      break;
  }
}

void convert(char arctype) {
  if (cinf->arcpref.empty()) return;
  char pref = cinf->arcpref[0];
  // Repacking into its own type would remove the archive just made.
  if (dos::ascii_upper(pref) == dos::ascii_upper(arctype)) return;
  const std::string& dl = cinf->dlpath;
  std::string pattern = strfmt("%s*.%c??", dl.c_str(), arctype);
  for (const dos::FoundFile& f : dos::find_files(pattern, dos::ATTR_NORMAL)) {
    if (valid_listfile(f.name) == 0) continue;
    log(strfmt("Converting %s", f.name.c_str()), 3, 1);
    std::string oldarc = strfmt("%s%s", dl.c_str(), f.name.c_str());
    std::string dir, base, ext;
    fsplit(oldarc, dir, base, ext);
    // Only the member the unpack took is packed again: a failed unpack
    // leaves nothing to pack, and the old archive stays.
    std::string unpacked;
    if (unarchive(oldarc, dl, &unpacked) == 0) continue;
    std::string newext = ext;
    newext[0] = pref;
    std::string newarc = strfmt("%s%s.%s", dl.c_str(), base.c_str(), newext.c_str());
    bool made = archive(unpacked, newarc) != 0;
    dos::remove_file(unpacked);
    if (!made) continue;
    std::string oldname = strfmt("%s.%s", base.c_str(), ext.c_str());
    std::string newname = strfmt("%s.%s", base.c_str(), newext.c_str());
    // A run that ended after renaming the entry but before removing the old
    // archive has left the new name's entry in place: it needs no second one.
    bool renamed_before = has_entry(oldname) == 0 && has_entry(newname) == 1;
    // The old archive goes only once FILES.BBS no longer names it: after a
    // failed rewrite the next run converts it again.
    if (renamed_before || modify_fbbs_entry(oldname, newname) != EntryResult::Failed)
      dos::remove_file(oldarc);
  }
}

}  // namespace vek
