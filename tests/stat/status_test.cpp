// vek --status over real nodes made by real runs: what it says before a run
// is what the run then does, after the run the node is current, and each
// kind of trouble gives its verdict, finding and exit code, in text and in
// JSON alike. A look at the node changes no byte and no date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// --- the report read back with the JSON library: it must parse as JSON.

struct Json {
  // Null is the starting value, so it stands for a JSON null and for a key that was not found
  // alike.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // A key that is not there gives a shared empty value, so chained lookups such as
  // g["active"]["crc"] need no checks in between. An absent number then reads as 0, an absent flag
  // as false and an absent text as empty. The value is static because a reference to it is
  // returned.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

// The library's reading of one document, into the shape the cases compare.
Json from_library(const nlohmann::json& j) {
  // A JSON null matches none of the branches below and keeps the default kind.
  Json out;
  if (j.is_boolean()) {
    out.kind = Json::Kind::Bool;
    out.boolean = j.get<bool>();
  } else if (j.is_number()) {
    out.kind = Json::Kind::Number;
    out.number = j.get<double>();
  } else if (j.is_string()) {
    out.kind = Json::Kind::String;
    out.text = j.get<std::string>();
  } else if (j.is_array()) {
    out.kind = Json::Kind::Array;
    for (const nlohmann::json& item : j) out.items.push_back(from_library(item));
  } else if (j.is_object()) {
    out.kind = Json::Kind::Object;
    for (const auto& [key, value] : j.items()) out.fields[key] = from_library(value);
  }
  return out;
}

Json parse_json(const std::string& text) {
  // The last argument turns exceptions off: bad input gives a discarded value instead. Text after
  // the document counts as bad input too, so stray output on the console would be noticed.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << text;
  // Hands back an empty value after a failed parse, so the caller's comparisons fail one by one
  // with their own output instead of ending the program.
  return doc.is_discarded() ? Json() : from_library(doc);
}

// --- the node

// Three weekly editions ending on the suite's date.
const Day kOld = edition(-14), kList = edition(-7), kDiff = edition(0);
// The archive and list names of an edition.
std::string zip_of(const char* name, const Day& d) {
  return std::string(name) + ".Z" + d2(d.day);
}
std::string list_of(const Day& d) {
  return "NODELIST." + d3(d.day);
}

// A node with a first list seeded in its active directory, as a sysop sets
// one up: FILES.BBS with a header, a magic list with a line of its own.
class StatusNode {
 public:
  // Uses node in the initializer, which works because node is declared before scratch_. Members
  // are built in the order of their declaration.
  StatusNode() : scratch_(node.root() + "/scratch") {
    make_dir(scratch_);
    magiclist = node.root() + "/magicnames";
    std::string config = Node::base_config(node);
    // The diff is applied by a helper from the build directory, so the tests need that program
    // built as well as vek.
    config += "TOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\nAPPLYCOMMAND " + std::string(VEK_BUILD_DIR) +
              "/apply-nodediff " + node.nl() + " NODELIST NODEDIFF\nMAXLISTS 2\nMAXDIFFS 2\n" +
              "CLEANUP ALL\nMAGICDIR " + node.magic() + "\nMAGICLIST " + magiclist + "\n";
    node.write_ctl(config);
    // Written without any archive entry; the runs have to add those themselves.
    write_file(node.dl() + "FILES.BBS", crlf("-- Nodelists --\n"));
    write_file(magiclist, crlf("; magic names\n"));
  }

  // Puts an unpacked list straight into the active directory, dated to its edition. Without one
  // the program reports the node as not started, so the tests that run the program call this
  // first.
  void seed(const Day& d) {
    std::string path = node.nl() + "NODELIST." + d3(d.day);
    write_file(path, generated("list", d, scratch_));
    set_file_date(path, d);
  }
  // An archive of the day's list or diff arriving in inbound.
  void arrive(const char* what, const std::string& archive, const Day& d) {
    // Any word other than "list" is taken as a diff.
    std::string member = std::string(what) == "list" ? "NODELIST." : "NODEDIFF.";
    std::string file = scratch_ + "/" + member + d3(d.day);
    write_file(file, generated(what, d, scratch_));
    // Dated before it is packed, because a ZIP archive records the date of its member.
    set_file_date(file, d);
    ASSERT_TRUE(make_archive(node.in() + archive, {file}));
    std::remove(file.c_str());
  }
  RunResult run(const Day& d) const { return node.run_on(d.year, d.month, d.mday); }
  // Runs the same program as run(), on the given date, with --status and the control file as the
  // last argument.
  RunResult status(const Day& d, bool json = false) const {
    std::vector<std::string> args{"--status"};
    if (json) args.push_back("--json");
    args.push_back(node.ctl());
    return node.run_on(d.year, d.month, d.mday, args);
  }
  // Every file of the node with its bytes, date and mode.
  std::map<std::string, std::string> snapshot() const {
    std::vector<std::string> paths;
    walk(node.root(), "", paths);
    std::map<std::string, std::string> out;
    for (const std::string& rel : paths) {
      struct stat st;
      std::string path = node.root() + "/" + rel;
      // Uses lstat, so a link is recorded as itself and not as the file it points to.
      if (lstat(path.c_str(), &st) != 0) continue;
      // The date goes down to nanoseconds, so a file written again with the same bytes would still
      // show as a change.
      out[rel] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                 " " + std::to_string(st.st_mode) + " " +
                 (S_ISREG(st.st_mode) ? read_file(path) : std::string());
    }
    return out;
  }

  Node node;
  std::string magiclist;

 private:
  std::string scratch_;
};

// The line of the text report that starts with `label` inside a group.
std::string field(const std::string& report, const std::string& label) {
  // The label must follow a line break and two blanks, so the same words in the middle of a line
  // do not match. The first match counts, which suits these nodes with their single group.
  std::string key = "  " + label;
  std::string::size_type at = report.find("\n" + key);
  if (at == std::string::npos) return "";
  at += 1 + key.size();
  // Skips the blanks that line the values up. The search stops at a line break as well, so a label
  // without a value gives an empty text and not the next line.
  at = report.find_first_not_of(' ', at);
  return report.substr(at, report.find('\n', at) - at);
}

std::vector<std::string> findings(const std::string& report) {
  std::vector<std::string> out;
  for (const std::string& line : dos_lines(report))
    if (line.rfind("  finding      ", 0) == 0) out.push_back(line.substr(15));
  return out;
}

std::vector<std::string> strings(const Json& array) {
  std::vector<std::string> out;
  for (const Json& item : array.items) out.push_back(item.text);
  return out;
}

// What the run did, in the words of the status's next-run line, from its
// log: the tosses, the unpacks (by the archives' two day digits), the diff
// applied, the lists packed.
std::string done_by_run(const std::vector<std::string>& log, const std::string& in,
                        const std::string& dl) {
  // Collects the acts in the order the log gives them, which must be the order the status names
  // them in.
  std::vector<std::string> acts;
  std::string moved_to;
  for (const std::string& line : log) {
    if (line.rfind("Moving " + in, 0) == 0) {
      // Seven is the length of "Moving ". What remains after the directory is cut at the first
      // blank, leaving the archive's name.
      std::string name = line.substr(7 + in.size());
      acts.push_back("toss " + name.substr(0, name.find(' ')));
    } else if (line.rfind("Unarchiving " + dl, 0) == 0) {
      std::string pattern = line.substr(12 + dl.size());
      acts.push_back("unpack " + pattern.substr(0, pattern.find(' ')));
    } else if (line.find(" diffs found. Executing ") != std::string::npos) {
      // Belongs to the unpack logged just before it, so it extends the last act and adds none. It
      // needs an earlier act to attach to.
      acts.back() += " and apply it";
    } else if (line.rfind("Archiving " + dl, 0) == 0) {
      acts.push_back("pack " + line.substr(10 + dl.size()));
    }
  }
  std::string out;
  // The first act gets "would " and the others a comma, for example "would toss NODELIST.Z23,
  // unpack NODELIST.?23".
  for (const std::string& a : acts) out += (out.empty() ? "would " : ", ") + a;
  return out.empty() ? "nothing to do" : out;
}

// An unpack as the status names it (the archive) and as the run logs it
// (the pattern of its day): NODELIST.Z23 is NODELIST.?23.
std::string as_pattern(std::string next_run) {
  // Goes from one "unpack " to the next and replaces the character after the following dot. Each
  // unpack must therefore name a file with an extension. Names after "toss" and "pack" keep their
  // letter, since the search looks for "unpack " alone.
  for (std::string::size_type at = 0; (at = next_run.find("unpack ", at)) != std::string::npos;) {
    std::string::size_type dot = next_run.find('.', at);
    next_run[dot + 1] = '?';
    at = dot;
  }
  return next_run;
}

// Each week goes through the same steps: an archive arrives, the status is read, the run is made
// and the status is read again. The text of the first look is held against the log of the run, so
// neither side is compared with a fixed sentence.
TEST(Status, SaysBeforeEachWeekWhatTheRunDoesAndAfterItThatTheNodeIsCurrent) {
  StatusNode n;
  n.seed(kOld);
  struct Week {
    Day date;
    const char* what;
    std::string archive;
  };
  // The order matters: the second week's diff applies to the list that the first week's run put in
  // place, on the same node.
  const Week weeks[] = {{kList, "list", zip_of("NODELIST", kList)},
                        {kDiff, "diff", zip_of("NODEDIFF", kDiff)}};
  for (const Week& w : weeks) {
    SCOPED_TRACE(w.archive);
    n.arrive(w.what, w.archive, w.date);
    // Taken after the archive has arrived and before the look, so a difference can only come from
    // --status.
    std::map<std::string, std::string> before = n.snapshot();
    RunResult look = n.status(w.date);
    EXPECT_EQ(look.exit_code, 0) << look.out << look.err;
    EXPECT_EQ(look.err, "");
    EXPECT_EQ(n.snapshot(), before) << "--status changed the node";
    EXPECT_NE(field(look.out, "waiting").find(w.archive + " (day " + std::to_string(w.date.day)),
              std::string::npos)
        << look.out;
    // Has to be read now; after the run the same field says that there is nothing to do.
    const std::string predicted = field(look.out, "next run");

    // The log grows from week to week. Its length before the run marks where this run's messages
    // begin, and the older ones are cut off below.
    std::size_t logged = n.node.log_messages().size();
    RunResult r = n.run(w.date);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> log = n.node.log_messages();
    log.erase(log.begin(), log.begin() + static_cast<long>(logged));
    EXPECT_EQ(as_pattern(predicted), done_by_run(log, n.node.in(), n.node.dl()));

    // The run has changed the node, so the second look needs a snapshot of its own.
    before = n.snapshot();
    look = n.status(w.date);
    EXPECT_EQ(look.exit_code, 0) << look.out;
    EXPECT_EQ(n.snapshot(), before) << "--status changed the node";
    EXPECT_NE(look.out.find("NODELIST / NODEDIFF: current\n"), std::string::npos) << look.out;
    EXPECT_EQ(field(look.out, "next run"), "nothing to do") << look.out;
    EXPECT_EQ(field(look.out, "waiting"), "none");
    EXPECT_EQ(findings(look.out), std::vector<std::string>{}) << look.out;
    EXPECT_EQ(field(look.out, "active list").rfind("NODELIST." + d3(w.date.day) + ", day", 0), 0u)
        << look.out;
    EXPECT_NE(look.out.find("CRC good"), std::string::npos) << look.out;
    // The expected start is noon on the week's date, to the minute and without seconds.
    char started[32];
    std::snprintf(started, sizeof started, "%04d-%02d-%02dT12:00", w.date.year, w.date.month,
                  w.date.mday);
    EXPECT_NE(
        look.out.find("Last run: started " + std::string(started) + ", finished, no failures"),
        std::string::npos)
        << look.out;
  }
}

// One way to upset a node that has run well, and what the status must then say. The function
// pointers take lambdas without captures only, so whatever they need comes through the StatusNode.
struct Trouble {
  const char* title;
  void (*make)(StatusNode& n);
  // The date of the look. The run before it is made on kList's date in each case.
  Day when;
  const char* verdict;
  int exit_code;
  // A function and not a list, because some findings contain paths of the node, which exist only
  // once it has been built.
  std::vector<std::string> (*expected)(const StatusNode& n);
};

// GoogleTest finds this by its name and uses it to print the parameter; otherwise a failure would
// show the raw bytes of the struct.
void PrintTo(const Trouble& t, std::ostream* os) {
  *os << t.title;
}

// The first case does nothing to the node: looking 17 days after the list's date is enough to make
// it behind. Exit code 1 goes with a node that is behind, 2 with one that is inconsistent or not
// started.
const Trouble kTroubles[] = {
    {"AWeekBehind", [](StatusNode&) {}, edition(10), "behind", 1,
     [](const StatusNode&) { return std::vector<std::string>{}; }},
    {"NeverStarted", [](StatusNode& n) { std::remove((n.node.nl() + list_of(kList)).c_str()); },
     kList, "not started", 2,
     [](const StatusNode& n) {
       return std::vector<std::string>{
           "NODELIST is not unpacked until a first NODELIST.ddd is in NODELISTDIR: " +
           zip_of("NODELIST", kList) + " waits in the download directory; vek --init " +
           n.node.ctl() + " puts a first list there"};
     }},
    {"MissingAndOrphanEntries",
     [](StatusNode& n) {
       // Replaces the whole file, so the entry the run wrote is lost and one for an archive that
       // never existed takes its place. That gives two findings, the absent entry first.
       write_file(n.node.dl() + "FILES.BBS",
                  crlf("-- Nodelists --\n" + zip_of("NODELIST", edition(-21)) +
                       "  Nodelist for day " + std::to_string(edition(-21).day) + "\n"));
     },
     kList, "inconsistent", 2,
     [](const StatusNode&) {
       return std::vector<std::string>{
           "FILES.BBS has no entry for " + zip_of("NODELIST", kList),
           "FILES.BBS describes " + zip_of("NODELIST", edition(-21)) + ", which is gone"};
     }},
    {"MagicNameAtADeletedArchive",
     [](StatusNode& n) {
       // The archive named here was never made: seed() put this edition into the active directory
       // as a plain list.
       write_file(n.magiclist,
                  crlf("; magic names\nNODELIST " + n.node.dl() + zip_of("NODELIST", kOld) + "\n"));
     },
     kList, "inconsistent", 2,
     [](const StatusNode& n) {
       return std::vector<std::string>{"the magic list's NODELIST line points at " + n.node.dl() +
                                       zip_of("NODELIST", kOld) + ", which is gone"};
     }},
    {"ListFailsItsCrc",
     [](StatusNode& n) {
       std::string path = n.node.nl() + list_of(kList);
       std::string bytes = read_file(path);
       // Changes one byte in the middle and keeps the length. The choice between two letters makes
       // sure the byte differs from what was there.
       bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'x' ? 'y' : 'x';
       write_file(path, bytes);
     },
     kList, "inconsistent", 2,
     [](const StatusNode&) { return std::vector<std::string>{list_of(kList) + " fails its CRC"}; }},
};

class StatusTrouble : public ::testing::TestWithParam<Trouble> {};

// Each case starts from a node after one clean run, so the verdict comes from the trouble made
// afterwards or from the later date. Text and JSON are read from the same state and must agree.
TEST_P(StatusTrouble, GivesItsVerdictAndFindingInTextAndJson) {
  const Trouble& t = GetParam();
  StatusNode n;
  n.seed(kOld);
  n.arrive("list", zip_of("NODELIST", kList), kList);
  RunResult r = n.run(kList);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  t.make(n);

  // Taken after the damage is done, so that only changes made by the two looks can show.
  std::map<std::string, std::string> before = n.snapshot();
  RunResult text = n.status(t.when);
  RunResult json = n.status(t.when, true);
  EXPECT_EQ(n.snapshot(), before) << "--status changed the node";
  EXPECT_EQ(text.exit_code, t.exit_code) << text.out << text.err;
  EXPECT_EQ(json.exit_code, t.exit_code) << json.out << json.err;
  std::string verdict_line = "NODELIST / NODEDIFF: " + std::string(t.verdict);
  EXPECT_NE(text.out.find(verdict_line), std::string::npos) << text.out;
  expect_lines(findings(text.out), t.expected(n));

  Json doc = parse_json(json.out);
  // The report carries its own exit code, which must equal the one the process ends with.
  EXPECT_EQ(doc["exit_code"].number, t.exit_code);
  ASSERT_EQ(doc["groups"].items.size(), 1u) << json.out;
  const Json& g = doc["groups"].items[0];
  EXPECT_EQ(g["verdict"].text, t.verdict);
  expect_lines(strings(g["findings"]), t.expected(n));
  EXPECT_EQ(g["list_name"].text, "NODELIST");
  if (std::string(t.verdict) == "behind") {
    // The list is dated seven days before the suite's date and the look is made ten days after it:
    // 7 + 10 = 17.
    EXPECT_EQ(g["behind_days"].number, 17) << json.out;
    EXPECT_EQ(g["active"]["age_days"].number, 17);
    EXPECT_NE(text.out.find("behind by 17 days (nothing newer than " + iso_date(kList) +
                            " has arrived since the last run started)"),
              std::string::npos)
        << text.out;
  }
  // There is no active list when the verdict is "not started"; the other branch then expects
  // "none" in the text.
  if (g["active"].kind == Json::Kind::Object) {
    EXPECT_EQ(g["active"]["file"].text, list_of(kList));
    EXPECT_EQ(g["active"]["day"].number, kList.day);
    EXPECT_EQ(g["active"]["date"].text, iso_date(kList));
    EXPECT_EQ(g["active"]["crc"].text, std::string(t.title) == "ListFailsItsCrc" ? "bad" : "good");
    EXPECT_NE(text.out.find("CRC " + g["active"]["crc"].text), std::string::npos);
  } else {
    EXPECT_EQ(std::string(t.verdict), "not started");
    EXPECT_EQ(field(text.out, "active list"), "none");
  }
  // The download area as the text gives it.
  ASSERT_EQ(g["download"]["lists"].items.size(), 1u) << json.out;
  // The archive stays in the download directory in all the cases. None of them deletes it, even
  // where its entry or the active list is gone.
  EXPECT_EQ(g["download"]["lists"].items[0]["file"].text, zip_of("NODELIST", kList));
  EXPECT_EQ(g["download"]["lists"].items[0]["day"].number, kList.day);
  EXPECT_EQ(field(text.out, "download"), "lists " + zip_of("NODELIST", kList) + " (day " +
                                             std::to_string(kList.day) + "); 1 of MAXLISTS 2");
  // Both forms must give the same sentence, so the text report serves as the expected value here.
  EXPECT_EQ(g["next_run"].text, field(text.out, "next run"));
  EXPECT_TRUE(doc["last_run"]["finished"].boolean);
  EXPECT_EQ(doc["last_run"]["failures"].number, 0);
}

// The titles become parts of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatusTrouble, ::testing::ValuesIn(kTroubles),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(Status, NamesALockHolderThatIsNoVekRunWithoutWaitingForIt) {
  StatusNode n;
  n.seed(kOld);
  // A run holds each directory of the node it works in.
  const std::string held = n.node.dl().substr(0, n.node.dl().size() - 1);
  int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Both looks are made while this test holds the lock, and it lets go only after they return. A
  // status that waited for the lock would never come back.
  RunResult look = n.status(kList);
  RunResult json = n.status(kList, true);
  ::close(fd);
  // A lock held by another program is reported but does not count as trouble.
  EXPECT_EQ(look.exit_code, 0) << look.out << look.err;
  // The holder here is this test program, no VEK run: it is named so.
  std::string comm = test::read_file("/proc/self/comm");
  // The kernel ends the name with a line break, which the report does not contain.
  comm = comm.substr(0, comm.find('\n'));
  const std::string holder = "pid " + std::to_string(getpid()) + " (" + comm + "), user " +
                             std::to_string(geteuid()) + ", not a VEK run";
  EXPECT_NE(
      look.out.find("No VEK run holds " + n.node.dl() + ", but it is locked by " + holder + "\n"),
      std::string::npos)
      << look.out;
  EXPECT_EQ(look.out.find("A VEK run is working"), std::string::npos) << look.out;
  Json doc = parse_json(json.out);
  // The two lists are kept apart: a holder that is no VEK run must appear only among the others.
  EXPECT_TRUE(doc["running"].items.empty()) << json.out;
  ASSERT_EQ(doc["locked_by_others"].items.size(), 1u) << json.out;
  EXPECT_EQ(doc["locked_by_others"].items[0].text, n.node.dl() + ": " + holder);
}

TEST(Status, UnreadableControlFileOrNodeIsUnknown) {
  StatusNode n;
  RunResult missing = n.node.run_on(kList.year, kList.month, kList.mday,
                                    {"--status", "--json", n.node.root() + "/no.ctl"});
  EXPECT_EQ(missing.exit_code, 3) << missing.out;
  // Even without a control file to read, --json must give a valid document with the same exit
  // code.
  EXPECT_EQ(parse_json(missing.out)["exit_code"].number, 3);

  // Works because no list was seeded in this test; rmdir removes only an empty directory.
  ASSERT_EQ(::rmdir(n.node.nl().c_str()), 0);
  RunResult gone = n.status(kList);
  EXPECT_EQ(gone.exit_code, 3) << gone.out;
}

// The last run as each log style tells it: the later of two runs, which
// began, counted its failures and did not finish. BINK lines have no year
// (the log's own date gives it); FRONTDOOR lines no date at all. The log is
// written on the suite's date, its runs eight and two days before.
struct StyleCase {
  const char* style;
  std::string log;
  // Holds only as much of the time as the style records: DBRIDGE lines have no seconds, the other
  // two do.
  std::string started;
};

std::string stamp(const char* format, const Day& d) {
  // Starts with all fields at zero and sets the date only, so formats with a time or a weekday
  // would not give the day's own. Years count from 1900 and months from 0.
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.mday;
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

TEST(Status, LastRunFromTheLogInEachStyle) {
  const Day written = edition(0), earlier = edition(-8), later = edition(-2);
  const std::string db1 = stamp("%m/%d/%y", earlier), db2 = stamp("%m/%d/%y", later);
  const std::string bk1 = stamp("%d %b", earlier), bk2 = stamp("%d %b", later);
  // In each log the earlier run finished and the later one did not, so taking the wrong run would
  // turn the answer round. The BINK log also has a line of another program on the later day, which
  // must not be taken for the start. FRONTDOOR pads the hour with a blank: " 9:05:07" has to come
  // out as T09:05:07.
  const StyleCase cases[] = {
      {"DBRIDGE",
       db1 + " 03:00  VEK Firing up\n" + db1 + " 03:01  VEK Finished!\n" + db2 +
           " 03:00  VEK Firing up\n" + db2 + " 03:01  Failures in this run: 2\n",
       iso_date(later) + "T03:00"},
      {"BINK",
       "\xFE " + bk1 + " 03:00:05 VEK  VEK Firing up\n\xFE " + bk1 +
           " 03:00:09 VEK  VEK Finished!\n+ " + bk2 + " 04:00:00 binkd  session with 2:5020/1\n" +
           "\xFE " + bk2 + " 04:10:00 VEK  VEK Firing up\n\xFE " + bk2 +
           " 04:10:02 VEK  Failures in this run: 2\n",
       iso_date(later) + "T04:10:00"},
      {"FRONTDOOR",
       "\xFE  3:00:05  VEK Firing up\n\xFE  3:00:09  VEK Finished!\n"
       "\xFE  9:05:07  VEK Firing up\n\xFE  9:05:08  Failures in this run: 2\n",
       iso_date(written) + "T09:05:07"},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.style);
    StatusNode n;
    n.seed(kOld);
    std::string config = read_file(n.node.ctl());
    write_file(n.node.ctl(), config + crlf("LOGSTYLE " + std::string(c.style) + "\n"));
    write_file(n.node.logpath(), crlf(c.log));
    // Set after the log is written, since writing would stamp it with the present time. The year
    // of the BINK lines and the whole date of the FRONTDOOR lines hang on it.
    set_time(n.node.logpath(), dos::LocalTime{written.year, written.month, written.mday, 12, 0, 0});
    RunResult look = n.status(written, true);
    Json doc = parse_json(look.out);
    EXPECT_EQ(doc["last_run"]["started"].text, c.started) << look.out;
    // The log does contain "VEK Finished!", but before the last start, so it must not count for
    // that run.
    EXPECT_FALSE(doc["last_run"]["finished"].boolean);
    EXPECT_EQ(doc["last_run"]["failures"].number, 2);
    RunResult text = n.status(written);
    EXPECT_NE(text.out.find("Last run: started " + c.started + ", did not finish, 2 failures"),
              std::string::npos)
        << text.out;
  }
}

}  // namespace
}  // namespace vek::test
