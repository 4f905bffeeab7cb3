// Faults at every place that writes: for each site and for ENOSPC and EIO on
// write, fsync and close, one run of build/vek (or build/apply-nodediff) with
// that call failing, then one normal run. Nothing may be lost: a move's
// source stays with its bytes, FILES.BBS and the magic list hold their old or
// their new content, the failure is reported, and the normal run completes
// the work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

enum class Site {
  MoveCopy,
  FilesBbsRewrite,
  FilesBbsRename,
  FilesBbsNewList,
  EntryRemoval,
  MagicListRewrite,
  MagicCopy,
  Log,
  ConfidenceFile,
  DiffOutput,
  UnpackerWrite,
  PackerWrite
};

struct Row {
  Site site;
  const char* call;  // write, fsync or close
  const char* err;   // ENOSPC or EIO
};

const char* site_name(Site s) {
  switch (s) {
    case Site::MoveCopy:
      return "MoveCopy";
    case Site::FilesBbsRewrite:
      return "FilesBbsRewrite";
    case Site::FilesBbsRename:
      return "FilesBbsRename";
    case Site::FilesBbsNewList:
      return "FilesBbsNewList";
    case Site::EntryRemoval:
      return "EntryRemoval";
    case Site::MagicListRewrite:
      return "MagicListRewrite";
    case Site::MagicCopy:
      return "MagicCopy";
    case Site::Log:
      return "Log";
    case Site::ConfidenceFile:
      return "ConfidenceFile";
    case Site::DiffOutput:
      return "DiffOutput";
    case Site::UnpackerWrite:
      return "UnpackerWrite";
    case Site::PackerWrite:
      return "PackerWrite";
  }
  return "?";
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << site_name(row.site) << " " << row.call << " " << row.err;
}

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  for (Site s : {Site::MoveCopy, Site::FilesBbsRewrite, Site::FilesBbsRename, Site::FilesBbsNewList,
                 Site::EntryRemoval, Site::MagicListRewrite, Site::MagicCopy, Site::Log,
                 Site::ConfidenceFile, Site::DiffOutput, Site::UnpackerWrite, Site::PackerWrite})
    for (const char* call : {"write", "fsync", "close"})
      for (const char* err : {"ENOSPC", "EIO"}) rows.push_back({s, call, err});
  return rows;
}

const std::string kHeader = "; Nodelists and nodediffs of the network\n";
const std::string kEntry16 = "NODELIST.Z16 Nodelist for day 116\n";
const std::string kEntry23 = "NODELIST.Z23 Nodelist for day 123\n";

// Bytes that no archiver can shrink, so the move's copy takes several writes.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// Packs `bytes` as `inner` into dir + archive, dated; returns the archive's bytes.
std::string pack(const Node& node, const std::string& dir, const std::string& archive,
                 const std::string& inner, const std::string& bytes, int month, int day) {
  make_dir(node.root() + "/src");
  const std::string file = node.root() + "/src/" + inner;
  write_file(file, bytes);
  EXPECT_TRUE(make_archive(dir + archive, {file})) << archive;
  std::remove(file.c_str());
  set_date(dir + archive, 2026, month, day);
  return read_file(dir + archive);
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string without(std::string text, const std::string& piece) {
  std::string::size_type at = text.find(piece);
  if (at != std::string::npos) text.erase(at, piece.size());
  return text;
}

class FaultTable : public ::testing::TestWithParam<Row> {
 public:
  void SetUp() override {
    if (!shim_built()) GTEST_SKIP() << "fault shim not built: " << VEK_FAULT_SHIM;
    report_ = node_.root() + "/shim.report";
  }

  // The environment of the faulted run.
  std::map<std::string, std::string> fault_env(const std::string& path, const std::string& exe,
                                               int nth = 1) const {
    return shim_env({{"VEK_FAULT_PATH", path},
                     {"VEK_FAULT_CALL", GetParam().call},
                     {"VEK_FAULT_ERRNO", GetParam().err},
                     {"VEK_FAULT_NTH", std::to_string(nth)},
                     {"VEK_FAULT_EXE", exe},
                     {"VEK_FAULT_REPORT", report_}});
  }

  // After the faulted run: the fault must have fired, except where the site
  // never makes the call (then the row has nothing to test and is skipped).
  bool fired(bool call_optional) {
    ShimReport r = read_report(report_);
    if (r.injected() == 1) return true;
    if (call_optional && r.seen() == 0) return false;
    ADD_FAILURE() << "the " << GetParam().call << " fault never fired (" << r.seen()
                  << " matching calls seen)";
    return false;
  }

  std::string toss_config() const {
    return Node::base_config(node_) + "TOSSFILES\nUPDATE_FILELIST\n";
  }

  Node node_;
  std::string report_;
};

// A run whose fault fired reached its end with the one failure counted and
// exit code 2; on a node with no first list while a list archive waits, that
// is a failure too (`waits`). False when the fault did not fire (reported).
bool failed_once(FaultTable& t, const Node& node, const RunResult& r, bool waits = false) {
  if (!t.fired(false)) return false;
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_TRUE(
      has_line(node.log_messages(), waits ? "Failures in this run: 2" : "Failures in this run: 1"))
      << r.out;
  if (waits) {
    EXPECT_TRUE(waits_for_init(node)) << r.out;
  }
  return true;
}

// The move's copy into the download directory fails: the source stays in the
// inbound directory with its bytes, nothing partial is published, FILES.BBS
// keeps its content; the next run moves the file and adds its entry.
void move_copy(FaultTable& t, const Node& node) {
  node.write_ctl(t.toss_config());
  const std::string fbbs_old = crlf(kHeader + kEntry16);
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  const std::string z16 =
      pack(node, node.dl(), "NODELIST.Z16", "NODELIST.116", noise(1000, 16), 4, 26);
  // Over 64 KiB: a failing write after the first leaves a partial work file.
  const std::string z23 =
      pack(node, node.in(), "NODELIST.Z23", "NODELIST.123", noise(200000, 23), 5, 3);
  // A file with a second name is copied, not moved by a link.
  const std::string other_name = node.root() + "/NODELIST.Z23.kept";
  ASSERT_EQ(::link((node.in() + "NODELIST.Z23").c_str(), other_name.c_str()), 0);
  const int nth = std::string(t.GetParam().call) == "write" ? 2 : 1;

  RunResult r = node.run_with_env(t.fault_env("/files/.NODELIST.Z23.vek$$$", "vek", nth));
  if (!failed_once(t, node, r, true)) return;
  EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), z23) << "the source of the move changed";
  expect_lines(list_dir(node.dl()), {"FILES.BBS", "NODELIST.Z16"});
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old);
  const std::vector<std::string> log = node.log_messages();
  EXPECT_TRUE(has_line(log, "Cannot write " + node.dl() + "NODELIST.Z23")) << r.out;

  r = node.run();
  expect_only_waits_for_init(node, r);
  expect_lines(list_dir(node.in()), {});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z16"), z16);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(kHeader + kEntry16 + kEntry23));
  EXPECT_EQ(read_file(other_name), z23);
  expect_lines(work_leftovers(node.root()), {});
}

// The FILES.BBS rewrite after a toss fails: FILES.BBS keeps its old content,
// the moved archive is whole; the next run gives it its entry.
void files_bbs_rewrite(FaultTable& t, const Node& node) {
  node.write_ctl(t.toss_config());
  const std::string fbbs_old = crlf(kHeader + kEntry16);
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  pack(node, node.dl(), "NODELIST.Z16", "NODELIST.116", noise(1000, 16), 4, 26);
  const std::string z23 =
      pack(node, node.in(), "NODELIST.Z23", "NODELIST.123", noise(5000, 23), 5, 3);

  RunResult r = node.run_with_env(t.fault_env("/files/WORKFILE.$$$", "vek"));
  if (!failed_once(t, node, r, true)) return;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old) << "FILES.BBS is neither old nor new";
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_FALSE(exists(node.dl() + "WORKFILE.$$$"));
  EXPECT_TRUE(has_line(node.log_messages(), "Cannot write " + node.dl() + "FILES.BBS"));

  r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(kHeader + kEntry16 + kEntry23))
      << "the next run did not give the tossed archive its FILES.BBS entry";
}

// The FILES.BBS rewrite that renames a converted archive's entry fails:
// FILES.BBS keeps its old content and the new archive is whole; the next run
// leaves FILES.BBS describing the archive that is there.
void files_bbs_rename(FaultTable& t, const Node& node) {
  node.write_ctl(Node::base_config(node) + "UPDATE_FILELIST\nCONVERT\n");
  const std::string fbbs_old = crlf(kHeader + "NODEDIFF.A30 Nodediff for day 130\n");
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  const std::string diff = sample_text(";A diff for day 130", 40);
  pack(node, node.dl(), "NODEDIFF.A30", "NODEDIFF.130", diff, 5, 10);

  RunResult r = node.run_with_env(t.fault_env("/files/WORKFILE.$$$", "vek"));
  if (!failed_once(t, node, r)) return;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old) << "FILES.BBS is neither old nor new";
  EXPECT_TRUE(has_line(node.log_messages(), "Cannot write " + node.dl() + "FILES.BBS"));
  EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODEDIFF.Z30"}, node.root()).out, diff);

  r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_lines(list_dir(node.dl()), {"FILES.BBS", "NODEDIFF.Z30"});
  EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODEDIFF.Z30"}, node.root()).out, diff);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf(kHeader + "NODEDIFF.Z30 Nodediff for day 130\n"))
      << "FILES.BBS describes an archive that is gone";
}

// The FILES.BBS entry of a newly packed list cannot be written: FILES.BBS
// keeps its old content and the archive is whole; the next run describes it.
void files_bbs_new_list(FaultTable& t, const Node& node) {
  node.write_ctl(Node::base_config(node) + "UPDATE_FILELIST\n");
  const std::string fbbs_old = crlf(kHeader + kEntry23);
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  pack(node, node.dl(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);
  const std::string list = sample_text(";A list for day 130", 40);
  write_file(node.nl() + "NODELIST.130", list);
  set_date(node.nl() + "NODELIST.130", 2026, 5, 10);
  const std::string fbbs_new = crlf(kHeader + kEntry23 + "NODELIST.Z30 Nodelist for day 130\n");

  RunResult r = node.run_with_env(t.fault_env("/files/WORKFILE.$$$", "vek"));
  if (!failed_once(t, node, r)) return;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old) << "FILES.BBS is neither old nor new";
  EXPECT_TRUE(has_line(node.log_messages(), "Cannot write " + node.dl() + "FILES.BBS"));
  EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODELIST.Z30"}, node.root()).out, list);

  r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODELIST.Z30"}, node.root()).out, list);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_new)
      << "the next run did not give the packed list its FILES.BBS entry";
}

// The purge's removal of an entry fails: FILES.BBS keeps its old content and
// the run stops; the next run leaves FILES.BBS without the purged entry.
void entry_removal(FaultTable& t, const Node& node) {
  node.write_ctl(Node::base_config(node) + "UPDATE_FILELIST\nMAXLISTS 1\n");
  const std::string fbbs_old = crlf(kHeader + kEntry16 + kEntry23);
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  pack(node, node.dl(), "NODELIST.Z16", "NODELIST.116", noise(1000, 16), 4, 26);
  const std::string z23 =
      pack(node, node.dl(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);

  RunResult r = node.run_with_env(t.fault_env("/files/TEMPFILE.$$$", "vek"));
  if (!t.fired(false)) return;
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old) << "FILES.BBS is neither old nor new";
  EXPECT_FALSE(exists(node.dl() + "TEMPFILE.$$$"));
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_TRUE(has_line(node.log_messages(), "Unable to create FILES.BBS!"));

  r = node.run();
  expect_only_waits_for_init(node, r);
  expect_lines(list_dir(node.dl()), {"FILES.BBS", "NODELIST.Z23"});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(kHeader + kEntry23))
      << "FILES.BBS still describes the purged NODELIST.Z16";
}

// The magic list rewrite fails: the list keeps its old content; the next run
// points it at the newest archive.
void magic_list_rewrite(FaultTable& t, const Node& node) {
  const std::string list = node.root() + "/magic.lst";
  node.write_ctl(Node::base_config(node) + "MAGICLIST " + list + "\n");
  pack(node, node.dl(), "NODELIST.Z16", "NODELIST.116", noise(1000, 16), 4, 26);
  pack(node, node.dl(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);
  const std::string old_list =
      crlf("; magic names\nNODELIST " + node.dl() + "NODELIST.Z16\nABOUT /srv/about\n");
  write_file(list, old_list);

  RunResult r = node.run_with_env(t.fault_env("/magictmp.$$$", "vek"));
  if (!failed_once(t, node, r, true)) return;
  EXPECT_EQ(read_file(list), old_list) << "the magic list is neither old nor new";
  EXPECT_FALSE(exists(node.root() + "/magictmp.$$$"));
  EXPECT_TRUE(has_line(node.log_messages(), "Cannot create " + list));

  r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(read_file(list),
            crlf("; magic names\nNODELIST " + node.dl() + "NODELIST.Z23\nABOUT /srv/about\n"));
}

// The copy into the magic directory fails: the old copy keeps serving the
// magic name; the next run replaces it.
void magic_copy(FaultTable& t, const Node& node) {
  node.write_ctl(Node::base_config(node) + "MAGICDIR " + node.magic() + "\n");
  const std::string z16 =
      pack(node, node.magic(), "NODELIST.Z16", "NODELIST.116", noise(1000, 16), 4, 26);
  const std::string z23 =
      pack(node, node.dl(), "NODELIST.Z23", "NODELIST.123", noise(200000, 23), 5, 3);
  const int nth = std::string(t.GetParam().call) == "write" ? 2 : 1;

  RunResult r = node.run_with_env(t.fault_env("/magic/.NODELIST.Z23.vek$$$", "vek", nth));
  if (!failed_once(t, node, r, true)) return;
  expect_lines(list_dir(node.magic()), {"NODELIST.Z16"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z16"), z16);
  EXPECT_NE(r.err.find("Cannot write " + node.magic() + "NODELIST.Z23\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);

  r = node.run();
  expect_only_waits_for_init(node, r);
  expect_lines(list_dir(node.magic()), {"NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), z23);
}

// The log cannot be written: the failure is told on standard error, the
// entry is lost whole (never half a line), and the run does all its work.
void log_entry(FaultTable& t, const Node& node) {
  node.write_ctl(t.toss_config());
  write_file(node.dl() + "FILES.BBS", crlf(kHeader));
  const std::string z23 =
      pack(node, node.in(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);

  RunResult r = node.run_with_env(t.fault_env(node.logpath(), "vek"));
  if (!t.fired(true)) {
    GTEST_SKIP() << "vek makes no " << t.GetParam().call << " call on its log";
  }
  // The lost entry is a failure of the run, told once with its reason; the
  // tossed list that waits for a first list is the other.
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  const std::string reason =
      std::string(t.GetParam().err) == "ENOSPC" ? "No space left on device" : "Input/output error";
  EXPECT_EQ(r.err, "v Cannot open logfile " + node.logpath() + ": " + reason + "\n");
  EXPECT_TRUE(whole_dos_text(read_file(node.logpath())));
  const std::string moving =
      "Moving " + node.in() + "NODELIST.Z23 to " + node.dl() + "NODELIST.Z23";
  const std::string waits = node.dl() + "NODELIST.Z23 waits, but " + node.nl() +
                            " holds no NODELIST yet: vek --init " + node.ctl() +
                            " puts a first list there";
  const std::vector<std::string> rest = {"Tossing Inbound LIST : " + node.in() + "NODELIST.*",
                                         moving, waits, "Failures in this run: 2", "VEK Finished!"};
  std::vector<std::string> expected = rest;
  // A failed close comes after the entry was written; a failed write loses it.
  if (std::string(t.GetParam().call) != "write") expected.insert(expected.begin(), "VEK Firing up");
  expect_lines(node.log_messages(), expected);
  expect_lines(list_dir(node.in()), {});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(kHeader + kEntry23));
}

// The confidence test cannot write its test file (in its scratch directory
// inside the run's private directory): the failure is logged, nothing of the
// test reaches the download directory, the inbound archive is either
// untouched or moved whole, and the next run completes.
void confidence_file(FaultTable& t, const Node& node) {
  const std::string config = without(t.toss_config(), "SKIPTEST\n");
  node.write_ctl(config);
  write_file(node.dl() + "FILES.BBS", crlf(kHeader));
  const std::string z23 =
      pack(node, node.in(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);

  RunResult r = node.run_with_env(t.fault_env("/ctest/TESTFILE.123", "vek"));
  if (!t.fired(true)) {
    GTEST_SKIP() << "vek makes no " << t.GetParam().call << " call on its test file";
  }
  bool told = false;
  const std::string end = "/ctest/TESTFILE.123";
  for (const std::string& m : node.log_messages())
    told = told || (m.rfind("Cannot create ", 0) == 0 && m.size() > end.size() &&
                    m.compare(m.size() - end.size(), end.size(), end) == 0);
  EXPECT_TRUE(told) << "no Cannot create line for the test file";
  for (const std::string& name : list_dir(node.dl()))
    EXPECT_NE(name.rfind("TESTFILE", 0), 0u) << name << " left in the download directory";
  // Past the test, the tossed list waits for a first list: exit 2.
  if (r.exit_code != 1) {
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  } else {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), z23);
  }

  r = node.run();
  expect_only_waits_for_init(node, r);
  expect_lines(list_dir(node.in()), {});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(kHeader + kEntry23));
}

// apply-nodediff cannot write the new list: no list of that name appears,
// the old list and the diff stay, the error is told with exit code 1; the
// next run writes the list.
void diff_output(FaultTable& t, const Node& node) {
  const std::string gen = build_tool("nodelist-gen");
  if (!exists(gen)) GTEST_SKIP() << "nodelist-gen not built";
  const std::string dir = node.nl();
  const std::string tmp = node.root() + "/src/";
  make_dir(tmp);
  ASSERT_EQ(run_program({gen, "list", "2026", "123", dir + "NODELIST.123"}, node.root()).exit_code,
            0);
  ASSERT_EQ(run_program({gen, "diff", "2026", "130", dir + "NODEDIFF.130"}, node.root()).exit_code,
            0);
  ASSERT_EQ(run_program({gen, "list", "2026", "130", tmp + "NODELIST.130"}, node.root()).exit_code,
            0);
  const std::string l123 = read_file(dir + "NODELIST.123");
  const std::string d130 = read_file(dir + "NODEDIFF.130");
  const std::string want = read_file(tmp + "NODELIST.130");
  ASSERT_FALSE(want.empty());
  const std::vector<std::string> apply = {build_tool("apply-nodediff"), dir, "NODELIST",
                                          "NODEDIFF"};

  RunResult r = run_program(apply, node.root(), t.fault_env("/NODELIST.130.$$$", "apply-nodediff"));
  if (!t.fired(false)) return;
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  expect_lines(list_dir(dir), {"NODEDIFF.130", "NODELIST.123"});
  EXPECT_EQ(read_file(dir + "NODELIST.123"), l123);
  EXPECT_EQ(read_file(dir + "NODEDIFF.130"), d130);
  expect_lines(dos_lines(r.err), {"NODELIST.130: could not be written in " + dir,
                                  "NODEDIFF.130 not applied; NODELIST.130 not written"});

  r = run_program(apply, node.root());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir + "NODELIST.130"), want);
  expect_lines(list_dir(dir), {"NODEDIFF.130", "NODELIST.123", "NODELIST.130"});
}

// unzip cannot write the list it unpacks into the active directory's
// scratch: nothing takes the list's name, the previous list keeps its bytes,
// no scratch is left; the next run unpacks the list whole.
void unpacker_write(FaultTable& t, const Node& node) {
  const std::string gen = build_tool("nodelist-gen");
  if (!exists(gen)) GTEST_SKIP() << "nodelist-gen not built";
  node.write_ctl(Node::base_config(node));
  const std::string src = node.root() + "/src/";
  make_dir(src);
  ASSERT_EQ(run_program({gen, "--nodes", "3000", "list", "2026", "123", src + "NODELIST.123"},
                        node.root())
                .exit_code,
            0);
  const std::string list = read_file(src + "NODELIST.123");
  ASSERT_TRUE(make_archive(node.dl() + "NODELIST.Z23", {src + "NODELIST.123"}));
  set_date(node.dl() + "NODELIST.Z23", 2026, 5, 3);
  const std::string old_list = sample_text(";A list for day 116", 40);
  write_file(node.nl() + "NODELIST.116", old_list);
  // The node published that list the week before.
  pack(node, node.dl(), "NODELIST.Z16", "NODELIST.116", old_list, 4, 26);

  RunResult r = node.run_with_env(t.fault_env("NODELIST.123", "unzip"));
  if (!t.fired(true))
    GTEST_SKIP() << "unzip makes no " << t.GetParam().call << " call on what it unpacks";
  std::vector<std::string> names = list_dir(node.nl());
  // A failed close may leave unzip's file whole; then it may take its name.
  if (has_line(names, "NODELIST.123")) {
    EXPECT_EQ(read_file(node.nl() + "NODELIST.123"), list) << "a partial list took the name";
  } else {
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    expect_lines(names, {"NODELIST.116"});
    EXPECT_EQ(read_file(node.nl() + "NODELIST.116"), old_list);
    EXPECT_TRUE(has_line(node.log_messages(), "ERROR! Unarchiving Failure"));

    r = node.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(node.nl() + "NODELIST.123"), list)
        << "the next run did not unpack the list whole";
  }
}

// zip cannot write the archive of a new list: nothing is published, the list
// stays, FILES.BBS gets no entry; the next run packs and describes it.
void packer_write(FaultTable& t, const Node& node) {
  node.write_ctl(Node::base_config(node) + "UPDATE_FILELIST\n");
  const std::string fbbs_old = crlf(kHeader + kEntry23);
  write_file(node.dl() + "FILES.BBS", fbbs_old);
  pack(node, node.dl(), "NODELIST.Z23", "NODELIST.123", noise(1000, 23), 5, 3);
  const std::string list = sample_text(";A list for day 130", 400);
  write_file(node.nl() + "NODELIST.130", list);
  set_date(node.nl() + "NODELIST.130", 2026, 5, 10);

  RunResult r = node.run_with_env(t.fault_env("zi", "zip"));
  if (!t.fired(true))
    GTEST_SKIP() << "zip makes no " << t.GetParam().call << " call on its archive";
  if (exists(node.dl() + "NODELIST.Z30")) {
    // zip did not notice (a failed close of a whole file): the archive is whole.
    EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODELIST.Z30"}, node.root()).out, list);
  } else {
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    expect_lines(list_dir(node.dl()), {"FILES.BBS", "NODELIST.Z23"});
    EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs_old);
    EXPECT_EQ(read_file(node.nl() + "NODELIST.130"), list);
    EXPECT_TRUE(has_line(node.log_messages(), "ERROR! Unable to Archive"));
  }
  r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(run_program({"unzip", "-p", node.dl() + "NODELIST.Z30"}, node.root()).out, list);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf(kHeader + kEntry23 + "NODELIST.Z30 Nodelist for day 130\n"));
}

TEST_P(FaultTable, NothingIsLost) {
  switch (GetParam().site) {
    case Site::MoveCopy:
      move_copy(*this, node_);
      break;
    case Site::FilesBbsRewrite:
      files_bbs_rewrite(*this, node_);
      break;
    case Site::FilesBbsRename:
      files_bbs_rename(*this, node_);
      break;
    case Site::FilesBbsNewList:
      files_bbs_new_list(*this, node_);
      break;
    case Site::EntryRemoval:
      entry_removal(*this, node_);
      break;
    case Site::MagicListRewrite:
      magic_list_rewrite(*this, node_);
      break;
    case Site::MagicCopy:
      magic_copy(*this, node_);
      break;
    case Site::Log:
      log_entry(*this, node_);
      break;
    case Site::ConfidenceFile:
      confidence_file(*this, node_);
      break;
    case Site::DiffOutput:
      diff_output(*this, node_);
      break;
    case Site::UnpackerWrite:
      unpacker_write(*this, node_);
      break;
    case Site::PackerWrite:
      packer_write(*this, node_);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, FaultTable, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(site_name(info.param.site)) + "_" + info.param.call +
                                  "_" + info.param.err;
                         });

}  // namespace
}  // namespace vek::test
