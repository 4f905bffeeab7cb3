// Archives whose view listing no real archiver prints: garbage, nothing, a
// hundred thousand lines, members named ../x. The day number is read from
// the first entry that carries one (0 when none does); the listing's names
// are never used as paths. A real archive with a member ../x, unpacked,
// writes nothing outside the active directory.
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

const std::string kMagicList = "; magic names\r\n";

struct ListingRow {
  const char* label;
  std::function<std::string()> listing;  // what the view command prints
  int day;                               // the day number read from it
};

void PrintTo(const ListingRow& row, std::ostream* os) {
  *os << row.label;
}

std::string repeat(const std::string& line, int times) {
  std::string out;
  out.reserve(line.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// A view command that prints the row's listing for the received archive and
// is the real one for every other archive.
void install_view(const QuietNode& q, const std::string& listing) {
  std::string bin = q.node.root() + "/bin";
  make_dir(bin);
  write_file(bin + "/listing", listing);
  write_file(bin + "/hostile-view",
             "#!/bin/sh\n"
             "case \"$1\" in\n"
             "  */NODELIST.Z23) exec cat '" +
                 bin +
                 "/listing' ;;\n"
                 "  *) exec unzip -Z1 \"$@\" ;;\n"
                 "esac\n");
  ASSERT_EQ(chmod((bin + "/hostile-view").c_str(), 0755), 0);
}

std::map<std::string, std::string> view_env(const QuietNode& q) {
  const char* path = std::getenv("PATH");
  return {{"PATH", q.node.root() + "/bin:" + VEK_BUILD_DIR + ":" +
                       (path != nullptr ? path : "/usr/bin:/bin")}};
}

class ViewListing : public testing::TestWithParam<ListingRow> {};

TEST_P(ViewListing, DayFromFirstEntryOnly) {
  const ListingRow& row = GetParam();
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl("ZIPVIEW hostile-view\n");
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  install_view(q, row.listing());
  std::string bytes = q.archive("NODELIST.123");
  q.receive("NODELIST.Z23", bytes);

  RunResult r = run_program(node.run_date_argv(), node.root(), view_env(q));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_nothing_ran(node);
  expect_nothing_published(node);
  expect_nothing_lost(node, {{"NODELIST.Z23", bytes}});

  std::vector<std::string> log{"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                               "Moving " + q.in() + "NODELIST.Z23 to " + q.dl() + "NODELIST.Z23"};
  // A day that cannot be read is no reason to publish: the magic names
  // stay on the archive of the newest day, the one the node had.
  const std::string published = row.day != 0 ? "NODELIST.Z23" : "NODELIST.Z00";
  log.push_back("Updating Magic Directory with " + q.dl() + published);
  log.push_back("VEK Finished!");
  expect_lines(node.log_messages(), log);
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            q.files_bbs("", "NODELIST.Z23 Nodelist for day " + std::to_string(row.day) + "\r\n"));
  EXPECT_EQ(read_file(q.magiclist()), kMagicList + "NODELIST " + q.dl() + published + "\r\n");
  EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{published});
  EXPECT_EQ(list_dir(q.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z00", "NODELIST.Z23"}));
  EXPECT_EQ(list_dir(node.nl()), std::vector<std::string>{"NODELIST.200"});
  for (const char* stray : {"x", "../x", "tempfile.$$$"}) {
    EXPECT_FALSE(exists(q.dl() + stray)) << stray;
    EXPECT_FALSE(exists(node.nl() + stray)) << stray;
  }
}

const std::string kNoise = "  1024  Defl:N   512  50% 12-20-26 04:29 1a2b3c4d  README.TXT\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ViewListing,
    testing::Values(
        ListingRow{"binary_garbage", [] { return garbage(64 << 10, 11); }, 0},
        ListingRow{"keys_followed_by_garbage",
                   [] {
                     return std::string("\0\0NODELIST.\0\0\0\n", 15) + "nodelist.\x01\x02\x03\n" +
                            "NODELIST.\n" + "\xff\xfeNODELIST.Z23\xff\n" + "NODELIST.x9\n";
                   },
                   0},
        ListingRow{"empty", [] { return std::string(); }, 0},
        ListingRow{"heading_only", [] { return std::string("Archive:  /x/NODELIST.Z23\n"); }, 0},
        ListingRow{
            "huge_headings_then_entry",
            [] { return repeat("Archive:  NODELIST.Z23 again\n", 100000) + "NODELIST.123\n"; },
            123},
        ListingRow{"huge_noise_without_entry", [] { return repeat(kNoise, 100000); }, 0},
        ListingRow{"huge_with_entry_in_the_middle",
                   [] {
                     return repeat(kNoise, 50000) + "NODELIST.123\n" +
                            repeat("NODELIST.999\n", 50000);
                   },
                   123},
        ListingRow{"one_line_of_100000_characters",
                   [] { return std::string(100000, 'x') + " NODELIST.123\n"; }, 123},
        ListingRow{"nul_after_the_entry", [] { return std::string("NODELIST.123\0junk\n", 18); },
                   123},
        ListingRow{"ctrl_z_ends_the_listing",
                   [] { return std::string("noise\n\x1aNODELIST.127\n"); }, 0},
        ListingRow{"members_named_dotdot",
                   [] { return std::string("../x\n../../NODELIST.123\n/etc/passwd\n"); }, 123}),
    [](const testing::TestParamInfo<ListingRow>& info) { return std::string(info.param.label); });

// A real archive whose member is named ../pwnd: the received list is
// unpacked into the active directory and nothing lands outside it.
TEST(ArchiveMembers, DotDotStaysInsideTheActiveDirectory) {
  QuietNode q;
  const Node& node = q.node;
  // An older list in the active directory, so the received one is unpacked.
  std::remove((node.nl() + "NODELIST.200").c_str());
  std::remove((q.dl() + "NODELIST.Z00").c_str());
  write_file(node.nl() + "NODELIST.116", sample_text(";A NODELIST for day 116", 3));
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", "-- Nodelists --\r\n");
  write_file(q.magiclist(), kMagicList);

  std::string inner = q.src() + "NODELIST.123";
  write_file(inner, sample_text(";A NODELIST for day 123", 3));
  write_file(q.src() + "QQpwned", "outside\r\n");
  ASSERT_TRUE(make_archive(q.src() + "pack.Z00", {inner, q.src() + "QQpwned"}));
  std::string bytes = read_file(q.src() + "pack.Z00");
  // Same length, so the archive stays valid: the name is not checksummed.
  for (std::string::size_type at; (at = bytes.find("QQpwned")) != std::string::npos;)
    bytes.replace(at, 7, "../pwnd");
  q.receive("NODELIST.Z23", bytes);

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_nothing_ran(node);
  expect_nothing_published(node);
  expect_nothing_lost(node, {{"NODELIST.Z23", bytes}});
  expect_lines(node.log_messages(),
               {"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                "Moving " + q.in() + "NODELIST.Z23 to " + q.dl() + "NODELIST.Z23",
                "Unarchiving " + q.dl() + "NODELIST.?23 to " + node.root() + "/nl",
                "Updating Magic Directory with " + q.dl() + "NODELIST.Z23", "VEK Finished!"});
  EXPECT_EQ(read_file(node.nl() + "NODELIST.123"), read_file(inner));
  std::vector<std::string> all;
  walk(node.root(), "", all);
  for (const std::string& p : all) {
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, "pwnd") == 0) {
      EXPECT_EQ(p.rfind("nl/", 0), 0u) << "written outside the active directory: " << p;
    }
  }
}

// A listing far larger than any real one (a crafted archive of a million
// members, an archiver repeating a prompt): read line by line, never held
// whole, so the run's memory stays far below the listing's size.
TEST(ViewListingSize, HugeCaptureReadInSmallMemory) {
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl("ZIPVIEW hostile-view\n");
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  constexpr long kListingBytes = 128l << 20;
  std::string bin = node.root() + "/bin";
  make_dir(bin);
  write_file(bin + "/hostile-view",
             "#!/bin/sh\n"
             "case \"$1\" in\n"
             "  */NODELIST.Z23) yes 'Archive:  NODELIST.Z23 heading' | head -c " +
                 std::to_string(kListingBytes) +
                 " ;;\n"
                 "  *) exec unzip -Z1 \"$@\" ;;\n"
                 "esac\n");
  ASSERT_EQ(chmod((bin + "/hostile-view").c_str(), 0755), 0);
  std::string bytes = q.archive("NODELIST.123");
  q.receive("NODELIST.Z23", bytes);

  std::map<std::string, std::string> env = view_env(q);
  // Under AddressSanitizer freed memory waits in a quarantine (256 MB by
  // default) before it is reused; keep it small so the peak shows VEK's own use.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=4";
  RunResult r = run_program(node.run_date_argv(), node.root(), env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, kListingBytes / 1024 / 2)
      << "peak resident set " << usage.ru_maxrss << " KiB";
  expect_nothing_lost(node, {{"NODELIST.Z23", bytes}});
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            q.files_bbs("", "NODELIST.Z23 Nodelist for day 0\r\n"));
  std::vector<std::string> all;
  walk(node.root(), "", all);
  for (const std::string& p : all) EXPECT_EQ(p.find("tempfile.$$$"), std::string::npos) << p;
}

}  // namespace
}  // namespace vek::test::hostile
