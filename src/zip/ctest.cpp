// The archiver confidence test: every command set packs, lists and unpacks a
// test file before any work is done. A failed mode is logged with its letter;
// the caller ends the run.
#include "cfg/config.h"
#include "dos/file.h"
#include "dos/path.h"
#include "dos/rundir.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The test works in a directory of its own inside the run's private
// directory: the sysop's TESTFILE.123 or TESTFILE.A23 in the download
// directory is never made, changed or deleted. The pack step puts its
// archive in the download directory, so for the test's length that is the
// scratch directory; everything is put back however the test ends.
class Scratch {
 public:
  Scratch() : saved_dlpath_(cinf->dlpath), saved_dir_(dos::current_dir()) {
    const std::string& run = dos::run_dir();
    if (!run.empty() && dos::make_dir(run + "/ctest")) dir_ = run + "/ctest/";
    if (!dir_.empty()) cinf->dlpath = dir_;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    cinf->dlpath = saved_dlpath_;
    // The download directory is the current one afterwards, as when the
    // test ran there.
    if (cinf->dlpath.empty() || cdd(cinf->dlpath) != 0) dos::change_dir(saved_dir_);
    if (!dir_.empty()) dos::remove_tree(dir_);
  }
  // "" when the run's private directory cannot be had.
  const std::string& dir() const { return dir_; }

 private:
  std::string saved_dlpath_;
  std::string saved_dir_;
  std::string dir_;
};

}  // namespace

int confidence_test() {
  static const char kModes[] = "LAZ";
  static const std::string kSentence = "This is a test file used for a confidence test by VEK";

  log("Running Archive Confidence Test", 1, 1);
  Scratch scratch;
  if (scratch.dir().empty()) {
    log("Cannot make a scratch directory for the archive confidence test", 3, 1);
    log("ARCHIVE CONFIDENCE TEST FAILED!!!!  MODE=L", 3, 1);
    return 0;
  }
  const std::string testfile = scratch.dir() + "TESTFILE.123";
  std::string testarc = scratch.dir() + "TESTFILE.A23";
  const std::string::size_type letter_at = scratch.dir().size() + 9;

  std::string text;
  for (int i = 0; i < 10; ++i) text += kSentence;
  if (!dos::write_text(testfile, text)) {
    log_loud(strfmt("Cannot create %s", testfile.c_str()), 3);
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
      log_loud("Bad View command", 3);
      ++score;
    }
    if (unarchive(testarc, scratch.dir()) == 0) ++score;
    if (exist(testfile) == 0) ++score;
    dos::remove_file(testarc);

    if (score != 0) {
      // The run stops here: what it says is shown also when quiet.
      log_loud(strfmt("ARCHIVE CONFIDENCE TEST FAILED!!!!  MODE=%c", *mode), 3);
      log_loud("  For more information change LOGMODE to DEBUG and try again", 3);
      dos::remove_file(testfile);
      return 0;
    }
  }
  dos::remove_file(testfile);
  cinf->arcpref = saved;
  return 1;
}

}  // namespace vek
