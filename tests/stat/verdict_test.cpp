// vek --status as monitoring reads it, over nodes that real runs left: a
// node stuck on a damaged diff week after week, a broken diff chain, a
// monitoring user who cannot read, a rotated log, a failed confidence test.
// Each gives its verdict and exit code; the JSON is read back with the
// library that writes it, text of any bytes included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "day/day.h"
#include "support/clock.h"
#include "support/node.h"

namespace vek::test {
namespace {

using Json = nlohmann::json;

// A date `days` after the suite's date.
vek::Date clock_plus(long days) {
  const dos::LocalTime now = test_now();
  const vek::Date base{now.year, now.month, now.day};
  return vek::serial_date(vek::date_serial(base) + days);
}

// The date of the change time of `path` as VEK sees it, `days` moved: what
// --status compares with the last run's start.
vek::Date changed_plus(const std::string& path, long days) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  const dos::LocalTime t = local_time(st.st_ctime);
  return vek::serial_date(vek::date_serial({t.year, t.month, t.day}) + days);
}

// The day number a list of `d` carries: its day of the year.
int day_of(const vek::Date& d) {
  return static_cast<int>(vek::date_serial(d) - vek::date_serial({d.year, 1, 1}) + 1);
}

RunResult run_at(const Node& node, const vek::Date& d, const std::vector<std::string>& args = {}) {
  return node.run_on(d.year, d.month, d.day, args);
}

// A node whose active list is the edition of `start` (with its CRC), with
// APPLYDIFF and the real diff applier.
struct StuckNode {
  Node node;
  TempDir scratch;
  vek::Date start = clock_plus(-35);
  int day0 = day_of(start);

  explicit StuckNode(const std::string& extra = "") {
    node.write_ctl(Node::base_config(node) + "APPLYDIFF\nAPPLYCOMMAND apply-nodediff " + node.nl() +
                   " NODELIST NODEDIFF\n" + extra);
    write_file(node.nl() + "NODELIST." + d3(day0),
               generated("list", start.year, day0, scratch.path()));
  }
  // The diff archive of the edition `week` weeks after the start, with
  // `bytes` as its member.
  void diff_archive(int week, const std::string& bytes) {
    const int day = day_of(clock_plus(-35 + 7 * week));
    pack(node.dl() + "NODEDIFF.Z" + d2(day), "NODEDIFF." + d3(day), bytes, scratch.path());
  }
  std::string diff_of(int week) {
    vek::Date d = clock_plus(-35 + 7 * week);
    return generated("diff", d.year, day_of(d), scratch.path());
  }
  Json status(const vek::Date& at) {
    RunResult r = run_at(node, at, {"--status", "--json", node.ctl()});
    Json doc = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc.value("exit_code", -1), r.exit_code);
    return doc;
  }
};

// A damaged diff waits, and every weekly run fails on it: after four weeks
// the list is four weeks old and --status says behind, because the waiting
// diff is one the last run saw already.
TEST(StatusVerdict, StuckOnADamagedDiffForFourWeeksIsBehind) {
  StuckNode n;
  n.diff_archive(1, crlf(";A damaged diff\nnot a diff at all\n"));
  for (int week = 1; week <= 4; ++week) {
    RunResult r = run_at(n.node, clock_plus(-35 + 7 * week));
    EXPECT_EQ(r.exit_code, 2) << "week " << week << ": " << r.out << r.err;
  }
  const vek::Date now = clock_plus(-35 + 28);
  RunResult text = run_at(n.node, now, {"--status", n.node.ctl()});
  EXPECT_EQ(text.exit_code, 1) << text.out;
  EXPECT_NE(text.out.find("behind by 28 days"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("the last run had failures and 1 archive still waits"), std::string::npos)
      << text.out;
  Json doc = n.status(now);
  EXPECT_EQ(doc["exit_code"], 1);
  EXPECT_EQ(doc["groups"][0]["verdict"], "behind");
  EXPECT_EQ(doc["groups"][0]["behind_days"], 28);
  EXPECT_EQ(doc["last_run"]["failed"], true);
  EXPECT_GT(doc["last_run"]["failures"].get<int>(), 0);
}

// A diff newer than the next one needed waits, and the chain never closes:
// behind once the list is old, whatever the runs' exit codes.
TEST(StatusVerdict, BrokenDiffChainIsBehind) {
  StuckNode n;
  n.diff_archive(2, n.diff_of(2));  // the week-1 diff never came
  for (int week = 2; week <= 3; ++week) run_at(n.node, clock_plus(-35 + 7 * week));
  Json doc = n.status(clock_plus(-35 + 21));
  EXPECT_EQ(doc["exit_code"], 1) << doc.dump(2);
  EXPECT_EQ(doc["groups"][0]["verdict"], "behind");
  EXPECT_FALSE(doc["groups"][0]["waiting"].empty()) << doc.dump(2);
}

// A diff VEK unpacks but never applies (APPLYDIFF is off) waits for ever:
// it came before the last run started, so it excuses nothing, and the node
// is behind although every run succeeds. The run's clock stands after the
// archive's change time, which is the real clock's.
TEST(StatusVerdict, AWaitingArchiveTheLastRunSawExcusesNothing) {
  Node node;
  TempDir scratch;
  const std::string mark = node.root() + "/mark";
  write_file(mark, "");
  const vek::Date run = changed_plus(mark, 20);
  const vek::Date listed = vek::serial_date(vek::date_serial(run) - 14);
  const vek::Date diffed = vek::serial_date(vek::date_serial(run) - 7);
  node.write_ctl(Node::base_config(node));
  write_file(node.nl() + "NODELIST." + d3(day_of(listed)),
             generated("list", listed.year, day_of(listed), scratch.path()));
  const std::string diff = node.dl() + "NODEDIFF.Z" + d2(day_of(diffed));
  pack(diff, "NODEDIFF." + d3(day_of(diffed)),
       generated("diff", diffed.year, day_of(diffed), scratch.path()), scratch.path());
  ASSERT_LT(vek::date_serial(changed_plus(diff, 0)), vek::date_serial(run));
  ASSERT_EQ(run_at(node, run).exit_code, 0);
  RunResult look = run_at(node, run, {"--status", "--json", node.ctl()});
  Json doc = Json::parse(look.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << look.out;
  EXPECT_EQ(look.exit_code, 1) << look.out;
  EXPECT_EQ(doc["groups"][0]["verdict"], "behind");
  EXPECT_EQ(doc["groups"][0]["behind_days"], 14);
  EXPECT_FALSE(doc["groups"][0]["waiting"].empty());
}

// An archive that came after the last run started may be the next run's
// work: it excuses the age. (The run's clock stands before the archive's
// change time here.)
TEST(StatusVerdict, AnArchiveThatCameAfterTheLastRunExcusesTheAge) {
  Node node;
  TempDir scratch;
  const std::string mark = node.root() + "/mark";
  write_file(mark, "");
  const vek::Date run = changed_plus(mark, -1);
  const vek::Date listed = vek::serial_date(vek::date_serial(run) - 14);
  const vek::Date diffed = vek::serial_date(vek::date_serial(run) - 7);
  node.write_ctl(Node::base_config(node));
  write_file(node.nl() + "NODELIST." + d3(day_of(listed)),
             generated("list", listed.year, day_of(listed), scratch.path()));
  ASSERT_EQ(run_at(node, run).exit_code, 0);
  pack(node.dl() + "NODEDIFF.Z" + d2(day_of(diffed)), "NODEDIFF." + d3(day_of(diffed)),
       generated("diff", diffed.year, day_of(diffed), scratch.path()), scratch.path());
  RunResult look = run_at(node, run, {"--status", "--json", node.ctl()});
  Json doc = Json::parse(look.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << look.out;
  EXPECT_EQ(doc["groups"][0]["verdict"], "current") << doc.dump(2);
  EXPECT_EQ(look.exit_code, 0);
}

// A monitoring user who may read the control file and the directories but
// not the active list, FILES.BBS or the log: unknown, naming each, never a
// CRC or an entry verdict from a file it did not read.
TEST(StatusVerdict, AMonitoringUserWhoCannotReadGetsUnknown) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to look as nobody";
  StuckNode n("UPDATE_FILELIST\n");
  write_file(n.node.dl() + "FILES.BBS", "");
  RunResult r = run_at(n.node, clock_plus(-35 + 1));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(chmod(n.node.root().c_str(), 0755), 0);
  for (const std::string& d : {n.node.dl(), n.node.nl(), n.node.in(), n.node.magic()})
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
  ASSERT_EQ(chmod(n.node.ctl().c_str(), 0644), 0);
  const std::string list = n.node.nl() + "NODELIST." + d3(n.day0);
  for (const std::string& f : {list, n.node.dl() + "FILES.BBS", n.node.logpath()})
    ASSERT_EQ(chmod(f.c_str(), 0600), 0) << f;

  const vek::Date now = clock_plus(-35 + 2);
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   VEK_AT_BINARY};
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", now.year, now.month, now.day);
  argv.push_back(date);
  for (const char* more : {"--status", "--json"}) argv.push_back(more);
  argv.push_back(n.node.ctl());
  RunResult look = run_program(argv, n.node.root());
  EXPECT_EQ(look.exit_code, 3) << look.out << look.err;
  Json doc = Json::parse(look.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << look.out;
  ASSERT_TRUE(doc["groups"].is_array()) << look.out << look.err;
  const Json& g = doc["groups"][0];
  EXPECT_EQ(g["verdict"], "unknown");
  EXPECT_EQ(g["active"]["crc"], "unknown");
  EXPECT_TRUE(g["findings"].empty()) << doc.dump(2);
  ASSERT_FALSE(g["unknown"].empty());
  EXPECT_EQ(g["unknown"][0], "cannot read " + list + ": Permission denied");
  EXPECT_NE(doc["last_run"].value("unknown", ""), "") << doc.dump(2);

  argv.erase(argv.end() - 2);  // the text form
  look = run_program(argv, n.node.root());
  EXPECT_EQ(look.exit_code, 3);
  EXPECT_EQ(look.out.find("fails its CRC"), std::string::npos) << look.out;
  EXPECT_EQ(look.out.find("an entry for each archive"), std::string::npos) << look.out;
  EXPECT_NE(look.out.find("Last run: unknown, cannot read " + n.node.logpath()), std::string::npos)
      << look.out;
}

// logrotate moved the log away (and may have compressed it): the last run
// is found there, not reported as none.
TEST(StatusVerdict, TheLastRunIsFoundInARotatedLog) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "vek.log.1.gz" : "vek.log.1");
    StuckNode n;
    const vek::Date now = clock_plus(-35 + 1);
    ASSERT_EQ(run_at(n.node, now).exit_code, 0);
    const std::string rotated = n.node.logpath() + ".1";
    ASSERT_EQ(std::rename(n.node.logpath().c_str(), rotated.c_str()), 0);
    if (compressed) {
      ASSERT_EQ(run_program({"gzip", rotated}, n.node.root()).exit_code, 0);
      ASSERT_TRUE(exists(rotated + ".gz"));
    }
    write_file(n.node.logpath(), "");  // the fresh log, empty
    Json doc = n.status(now);
    ASSERT_TRUE(doc["last_run"].is_object()) << doc.dump(2);
    EXPECT_EQ(doc["last_run"]["finished"], true);
    EXPECT_EQ(doc["last_run"]["log"], compressed ? rotated + ".gz" : rotated);
    EXPECT_EQ(doc["exit_code"], 0);
  }
}

// A run stopped by its confidence test did none of its work: a failed last
// run, and the list that waits for it makes the node behind.
TEST(StatusVerdict, AFailedConfidenceTestIsAFailedLastRun) {
  StuckNode n;
  std::string config = read_file(n.node.ctl());
  config.replace(config.find("SKIPTEST"), 8, "ZIPVIEW false");
  write_file(n.node.ctl(), config);
  n.diff_archive(1, n.diff_of(1));
  const vek::Date now = clock_plus(-35 + 14);
  RunResult r = run_at(n.node, now);
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  RunResult text = run_at(n.node, now, {"--status", n.node.ctl()});
  EXPECT_EQ(text.exit_code, 1) << text.out;
  EXPECT_NE(text.out.find("stopped: the archiver confidence test failed"), std::string::npos)
      << text.out;
  Json doc = n.status(now);
  EXPECT_EQ(doc["last_run"]["failed"], true);
  EXPECT_EQ(doc["last_run"]["stopped"], "the archiver confidence test failed");
  EXPECT_EQ(doc["groups"][0]["verdict"], "behind");
}

// Names in UTF-8 stay UTF-8; a CP437 byte that is no UTF-8 becomes U+FFFD,
// its bytes kept beside it in base64. The dates of a file: the day's and
// the file's.
TEST(StatusJson, TextOfAnyBytesReadsBack) {
  Node node;
  const std::string ctl = node.root() + "/v\xC3\xA9k.ctl";
  std::string c = Node::base_config(node);
  c.replace(c.find("LISTNAME NODELIST\n"), 18, "LISTNAME NODELIST\nLISTNAME LIST\xC3\x89\n");
  c.replace(c.find("DIFFNAME NODEDIFF\n"), 18, "DIFFNAME NODEDIFF\nDIFFNAME DIFF\x81\n");
  c += "LISTDESC l ~D\nDIFFDESC d ~D\n";
  write_file(ctl, crlf(c));
  TempDir scratch;
  const vek::Date today = clock_plus(0);
  const int day = day_of(clock_plus(-3));
  write_file(node.nl() + "NODELIST." + d3(day),
             generated("list", clock_plus(-3).year, day, scratch.path()));
  RunResult r = run_at(node, today, {"--status", "--json", ctl});
  Json doc = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc["control_file"], ctl);
  EXPECT_FALSE(doc.contains("control_file_bytes"));
  ASSERT_EQ(doc["groups"].size(), 2u) << r.out;
  const Json& utf8 = doc["groups"][1];
  EXPECT_EQ(utf8["list_name"], "LIST\xC3\x89");
  EXPECT_FALSE(utf8.contains("list_name_bytes"));
  EXPECT_EQ(utf8["diff_name"], "DIFF\xEF\xBF\xBD");
  EXPECT_EQ(utf8["diff_name_bytes"], "RElGRoE=");  // "DIFF\x81"
  const Json& active = doc["groups"][0]["active"];
  char iso[16];
  const vek::Date list_day = clock_plus(-3);
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", list_day.year, list_day.month, list_day.day);
  EXPECT_EQ(active["day_date"], iso);
  EXPECT_EQ(active["date"], iso);
  EXPECT_TRUE(active["file_date"].is_string()) << active.dump();
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

struct timespec atime_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_atim;
}

// VEK's own reads in a look leave the access times as they were: the active
// list, FILES.BBS and the log keep theirs, where a plain read on this file
// system moves them (an access time before the change time is renewed even
// under relatime).
TEST(StatusLook, VeksOwnReadsTouchNoAccessTime) {
  StuckNode n("UPDATE_FILELIST\n");
  write_file(n.node.dl() + "FILES.BBS", "");
  ASSERT_EQ(run_at(n.node, clock_plus(-35 + 1)).exit_code, 0);
  const std::string list = n.node.nl() + "NODELIST." + d3(n.day0);
  const std::vector<std::string> files = {list, n.node.dl() + "FILES.BBS", n.node.logpath()};
  const std::string probe = n.node.root() + "/probe";
  write_file(probe, "x");
  for (const std::string& f :
       std::vector<std::string>{list, n.node.dl() + "FILES.BBS", n.node.logpath(), probe}) {
    struct timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0) << f;
  }
  read_file(probe);
  if (atime_of(probe).tv_sec == 1000000000)
    GTEST_SKIP() << "this file system keeps no access times (noatime)";
  RunResult r = run_at(n.node, clock_plus(-35 + 2), {"--status", n.node.ctl()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (const std::string& f : files) EXPECT_EQ(atime_of(f).tv_sec, 1000000000) << f;
}

}  // namespace
}  // namespace vek::test
