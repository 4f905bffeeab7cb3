// The archiver confidence test: every command set packs, lists and unpacks a
// test file before any work is done. A failed mode is logged with its letter;
// the caller ends the run.
#include "cfg/config.h"
#include "dos/file.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "zip/zip.h"

namespace vek {

int confidence_test() {
  static const char kModes[] = "LAZ";
  static const std::string kSentence = "This is a test file used for a confidence test by VEK";

  const std::string testfile = cinf->dlpath + "TESTFILE.123";
  std::string testarc = cinf->dlpath + "TESTFILE.A23";
  const std::string::size_type letter_at = cinf->dlpath.size() + 9;

  log("Running Archive Confidence Test", 1, 1);

  std::string text;
  for (int i = 0; i < 10; ++i) text += kSentence;
  if (!dos::write_text(testfile, text)) {
    log(strfmt("Cannot create %s", testfile.c_str()), 3, 1);
    // A partly written test file must not let the first mode pass.
    dos::remove_file(testfile);
  }

  const std::string saved = cinf->arcpref;
  for (const char* mode = kModes; *mode != '\0'; ++mode) {
    int score = 0;
    if (cinf->arcpref.empty())
      cinf->arcpref = std::string(1, *mode);
    else
      cinf->arcpref[0] = *mode;
    testarc[letter_at] = *mode;

    if (archive(testfile, testarc) == 0) ++score;
    if (exist(testarc) == 0) ++score;
    dos::remove_file(testfile);
    if (get_num_from_arc(testarc) != 123) {
      log("Bad View command", 3, 1);
      ++score;
    }
    if (unarchive(testarc, cinf->dlpath) == 0) ++score;
    if (exist(testfile) == 0) ++score;
    dos::remove_file(testarc);

    if (score != 0) {
      log(strfmt("ARCHIVE CONFIDENCE TEST FAILED!!!!  MODE=%c", *mode), 3, 1);
      log("  For more information change LOGMODE to DEBUG and try again", 3, 1);
      dos::remove_file(testfile);
      return 0;
    }
  }
  dos::remove_file(testfile);
  cinf->arcpref = saved;
  return 1;
}

}  // namespace vek
