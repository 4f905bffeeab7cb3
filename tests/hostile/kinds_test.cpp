// Entries that are not plain files: symlinks (to files, to directories,
// dangling), FIFOs and directories named like a list are never tossed,
// opened, unpacked, published or written through, in the inbound directory,
// the download directory, the magic directory or as FILES.BBS and the magic
// list; the run does not hang on them. A plain file of several hundred MB is
// moved intact without being read into memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

const std::string kMagicList = "; magic names\r\n";

// A secret the planted entries point at: a real, newer list archive.
struct Secret {
  std::string archive;  // path of the archive outside the node's directories
  std::string dir;      // a directory holding another copy
  std::string bytes;
};

Secret make_secret(const QuietNode& q) {
  Secret s;
  s.dir = q.node.root() + "/secret";
  make_dir(s.dir);
  s.bytes = q.archive("NODELIST.199");
  s.archive = s.dir + "/NODELIST.Z99";
  write_file(s.archive, s.bytes);
  write_file(s.dir + "/NODELIST.Z98", s.bytes);
  set_date(s.archive, 2020, 6, 1);
  return s;
}

struct KindRow {
  const char* label;
  // Plants the entry (in the inbound or the download directory).
  std::function<void(const QuietNode&, const Secret&)> plant;
};

void PrintTo(const KindRow& row, std::ostream* os) {
  *os << row.label;
}

void link_to(const std::string& target, const std::string& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

class InboundKind : public testing::TestWithParam<KindRow> {};

TEST_P(InboundKind, NeverTossedOrPublished) {
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  Secret secret = make_secret(q);
  std::string old_archive = read_file(q.dl() + "NODELIST.Z00");
  GetParam().plant(q, secret);
  auto inbound = snapshot(q.in());
  auto download = snapshot(q.dl());
  auto secrets = snapshot(secret.dir);

  // A FIFO that is opened waits for a writer forever: a short time limit.
  RunResult r = run_program(node.run_date_argv(), node.root(), {}, 30);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_nothing_ran(node);

  expect_lines(node.log_messages(),
               {"VEK Firing up", "Updating Magic Directory with " + q.dl() + "NODELIST.Z00",
                "VEK Finished!"});
  EXPECT_EQ(snapshot(q.in()), inbound);
  EXPECT_EQ(snapshot(q.dl()), download);
  EXPECT_EQ(snapshot(secret.dir), secrets);
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"), q.files_bbs());
  EXPECT_EQ(read_file(q.dl() + "NODELIST.Z00"), old_archive);
  EXPECT_EQ(snapshot(node.magic()),
            (std::map<std::string, std::string>{{"NODELIST.Z00", file_entry(old_archive)}}));
  EXPECT_EQ(read_file(q.magiclist()), kMagicList + "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  EXPECT_EQ(list_dir(node.nl()), std::vector<std::string>{"NODELIST.200"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InboundKind,
    testing::Values(KindRow{"symlink_to_file",
                            [](const QuietNode& q, const Secret& s) {
                              link_to(s.archive, q.in() + "NODELIST.Z40");
                            }},
                    KindRow{"relative_symlink_to_file",
                            [](const QuietNode& q, const Secret&) {
                              link_to("../secret/NODELIST.Z99", q.in() + "NODELIST.Z41");
                            }},
                    KindRow{"symlink_to_directory",
                            [](const QuietNode& q, const Secret& s) {
                              link_to(s.dir, q.in() + "NODELIST.Z42");
                            }},
                    KindRow{"dangling_symlink",
                            [](const QuietNode& q, const Secret& s) {
                              link_to(s.dir + "/gone.Z43", q.in() + "NODELIST.Z43");
                            }},
                    KindRow{"fifo",
                            [](const QuietNode& q, const Secret&) {
                              ASSERT_EQ(mkfifo((q.in() + "NODELIST.Z44").c_str(), 0644), 0);
                            }},
                    KindRow{"symlink_to_fifo",
                            [](const QuietNode& q, const Secret& s) {
                              ASSERT_EQ(mkfifo((s.dir + "/pipe").c_str(), 0644), 0);
                              link_to(s.dir + "/pipe", q.in() + "NODELIST.Z45");
                            }},
                    KindRow{"directory_named_like_a_list",
                            [](const QuietNode& q, const Secret& s) {
                              make_dir(q.in() + "NODELIST.Z46");
                              write_file(q.in() + "NODELIST.Z46/NODELIST.Z23", s.bytes);
                            }},
                    KindRow{"download_symlink",
                            [](const QuietNode& q, const Secret& s) {
                              link_to(s.archive, q.dl() + "NODELIST.Z99");
                            }},
                    KindRow{"download_fifo",
                            [](const QuietNode& q, const Secret&) {
                              ASSERT_EQ(mkfifo((q.dl() + "NODELIST.Z97").c_str(), 0644), 0);
                            }},
                    KindRow{"download_directory_named_like_a_list",
                            [](const QuietNode& q, const Secret& s) {
                              make_dir(q.dl() + "NODELIST.Z96");
                              write_file(q.dl() + "NODELIST.Z96/NODELIST.Z23", s.bytes);
                            }}),
    [](const testing::TestParamInfo<KindRow>& info) { return std::string(info.param.label); });

// The big file's bytes: each 8-byte word holds its own offset, so a block
// that is lost, repeated or moved shows.
constexpr std::uint64_t kBigSize = 300ull << 20;

bool write_big(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<std::uint64_t> block(1 << 17);
  bool ok = true;
  for (std::uint64_t off = 0; off < kBigSize && ok; off += block.size() * 8) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = off + i * 8;
    ssize_t n = write(fd, block.data(), block.size() * 8);
    ok = n == static_cast<ssize_t>(block.size() * 8);
  }
  return close(fd) == 0 && ok;
}

// Empty when the file holds exactly the big file's bytes, else what differs.
std::string check_big(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "cannot open " + path;
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t off = 0;
  std::string problem;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size() * 8);
    if (n <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / 8 && problem.empty(); ++i)
      if (block[i] != off + i * 8) problem = "wrong bytes at offset " + std::to_string(off + i * 8);
    off += static_cast<std::uint64_t>(n);
    if (!problem.empty()) break;
  }
  close(fd);
  if (problem.empty() && off != kBigSize) problem = "size " + std::to_string(off);
  return problem;
}

// Removes the big files whatever the test's outcome: a kept test directory
// must not keep 600 MB.
struct BigCleanup {
  std::vector<std::string> paths;
  ~BigCleanup() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};

TEST(InboundBigFile, MovedIntactInSmallMemory) {
  QuietNode q;
  const Node& node = q.node;
  // A view command that ends well whatever it read: the file is tossed.
  q.write_ctl("ZIPVIEW sh -c 'unzip -Z1 \"$0\"; exit 0'\n");
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  const std::string name = "NODELIST.Z48";
  BigCleanup cleanup{{q.in() + name, q.dl() + name, node.magic() + name}};
  ASSERT_TRUE(write_big(q.in() + name));
  set_date(q.in() + name, 2020, 6, 1);

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The largest resident set among this process's finished children (vek and
  // the programs it ran): far below the file's size.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  const long max_kib = static_cast<long>(kBigSize / 1024 / 3);
  EXPECT_LT(usage.ru_maxrss, max_kib) << "peak resident set " << usage.ru_maxrss << " KiB";
  expect_nothing_ran(node);

  EXPECT_EQ(check_big(q.dl() + name), "");
  EXPECT_FALSE(exists(q.in() + name));
  // Its listing names no list: it is described with day 0, and the magic
  // names stay on the archive of a day.
  expect_lines(node.log_messages(),
               {"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                "Moving " + q.in() + name + " to " + q.dl() + name,
                "Updating Magic Directory with " + q.dl() + "NODELIST.Z00", "VEK Finished!"});
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            q.files_bbs("", "NODELIST.Z48 Nodelist for day 0\r\n"));
  EXPECT_EQ(read_file(q.magiclist()), kMagicList + "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{"NODELIST.Z00"});
}

// FILES.BBS and the magic list planted as a symlink to a secret, a FIFO or a
// directory: reported as missing or uncreatable, never written through,
// never waited on; the secret keeps its bytes.
enum class Planted { Symlink, Fifo, Directory };

void PrintTo(Planted p, std::ostream* os) {
  *os << (p == Planted::Symlink ? "symlink" : p == Planted::Fifo ? "fifo" : "directory");
}

std::string planted_name(const testing::TestParamInfo<Planted>& info) {
  std::ostringstream s;
  PrintTo(info.param, &s);
  return s.str();
}

// Puts a symlink to `secret` (another user's), a FIFO or a directory at `at`.
void plant(Planted p, const std::string& at, const std::string& secret) {
  switch (p) {
    case Planted::Symlink:
      link_to(secret, at);
      ASSERT_EQ(lchown(at.c_str(), kStranger, kStranger), 0);
      break;
    case Planted::Fifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
      break;
    case Planted::Directory:
      make_dir(at);
      break;
  }
}

class PlantedTextFile : public testing::TestWithParam<Planted> {};

TEST_P(PlantedTextFile, NeverWrittenThrough) {
  if (GetParam() == Planted::Symlink) VEK_NEEDS_ROOT("the link belongs to another user");
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl();
  const std::string secret = node.root() + "/secret.txt";
  write_file(secret, "not for download\r\n");
  for (const std::string& at : {q.dl() + "FILES.BBS", q.magiclist()})
    ASSERT_NO_FATAL_FAILURE(plant(GetParam(), at, secret));
  std::string bytes = q.archive("NODELIST.123");
  q.receive("NODELIST.Z23", bytes);
  const std::string fbbs_kind = kind_of(q.dl() + "FILES.BBS");
  const std::string magic_kind = kind_of(q.magiclist());

  RunResult r = run_program(node.run_date_argv(), node.root(), {}, 30);
  // FILES.BBS owed an entry and the magic list are both failures.
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  expect_nothing_ran(node);
  expect_nothing_lost(node, {{"NODELIST.Z23", bytes}});
  // The run's start tells what --check finds: no FILES.BBS of its own.
  std::vector<std::string> logged = node.log_messages();
  ASSERT_GE(logged.size(), 2u);
  const std::string finding = "): UPDATE_FILELIST is on but " + q.dl() + "FILES.BBS does not exist";
  EXPECT_EQ(logged[1].rfind(node.ctl() + "(", 0), 0u) << logged[1];
  EXPECT_NE(logged[1].find(finding), std::string::npos) << logged[1];
  logged.erase(logged.begin() + 1);
  expect_lines(logged, {"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                        "Moving " + q.in() + "NODELIST.Z23 to " + q.dl() + "NODELIST.Z23",
                        "Can't Open " + q.dl() + "FILES.BBS, FILES.BBS not updated!",
                        "Updating Magic Directory with " + q.dl() + "NODELIST.Z23",
                        "MAGICLIST " + q.magiclist() + " specified but not found, Creating",
                        "Unable to create MAGICLIST " + q.magiclist(), "Failures in this run: 2",
                        "VEK Finished!"});
  EXPECT_EQ(read_file(secret), "not for download\r\n");
  EXPECT_EQ(kind_of(q.dl() + "FILES.BBS"), fbbs_kind);
  EXPECT_EQ(kind_of(q.magiclist()), magic_kind);
  EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{"NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedTextFile,
                         testing::Values(Planted::Symlink, Planted::Fifo, Planted::Directory),
                         planted_name);

// A received list whose name is taken in the download directory by
// something that is not a plain file: a symlink or a FIFO is replaced by the
// list itself (its target untouched); a directory stays and the list waits
// in the inbound directory.
class DownloadObstacle : public testing::TestWithParam<Planted> {};

TEST_P(DownloadObstacle, ReplacedOrWaitedFor) {
  if (GetParam() == Planted::Symlink) VEK_NEEDS_ROOT("the link belongs to another user");
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  const std::string secret = node.root() + "/secret.txt";
  write_file(secret, "not for download\r\n");
  const std::string name = "NODELIST.Z50";
  ASSERT_NO_FATAL_FAILURE(plant(GetParam(), q.dl() + name, secret));
  if (GetParam() == Planted::Directory) write_file(q.dl() + name + "/kept", "kept\r\n");
  std::string bytes = q.archive("NODELIST.150");
  q.receive(name, bytes);

  RunResult r = run_program(node.run_date_argv(), node.root(), {}, 30);
  ASSERT_EQ(r.exit_code, GetParam() == Planted::Directory ? 2 : 0) << r.out << r.err;
  expect_nothing_ran(node);
  expect_nothing_lost(node, {{name, bytes}});
  EXPECT_EQ(read_file(secret), "not for download\r\n");
  const std::string tossing = "Tossing Inbound LIST : " + q.in() + "NODELIST.*";
  if (GetParam() == Planted::Directory) {
    expect_lines(node.log_messages(), {"VEK Firing up", tossing, "Cannot create " + q.dl() + name,
                                       "Updating Magic Directory with " + q.dl() + "NODELIST.Z00",
                                       "Failures in this run: 1", "VEK Finished!"});
    EXPECT_EQ(read_file(q.in() + name), bytes);
    EXPECT_EQ(read_file(q.dl() + name + "/kept"), "kept\r\n");
    EXPECT_EQ(read_file(q.dl() + "FILES.BBS"), q.files_bbs());
    return;
  }
  expect_lines(node.log_messages(),
               {"VEK Firing up", tossing, "Moving " + q.in() + name + " to " + q.dl() + name,
                "Updating Magic Directory with " + q.dl() + name, "VEK Finished!"});
  EXPECT_EQ(kind_of(q.dl() + name), "file");
  EXPECT_EQ(read_file(q.dl() + name), bytes);
  EXPECT_FALSE(exists(q.in() + name));
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            q.files_bbs("", "NODELIST.Z50 Nodelist for day 150\r\n"));
  EXPECT_EQ(read_file(node.magic() + name), bytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DownloadObstacle,
                         testing::Values(Planted::Symlink, Planted::Fifo, Planted::Directory),
                         planted_name);

// The magic copy's name taken by a symlink or a FIFO: replaced by the copy
// (the target untouched); by a directory: the copy fails on standard error
// and the directory stays.
class MagicObstacle : public testing::TestWithParam<Planted> {};

TEST_P(MagicObstacle, ReplacedOrReported) {
  if (GetParam() == Planted::Symlink) VEK_NEEDS_ROOT("the link belongs to another user");
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  const std::string secret = node.root() + "/secret.txt";
  write_file(secret, "not for download\r\n");
  const std::string name = "NODELIST.Z23";
  const std::string copy = node.magic() + name;
  ASSERT_NO_FATAL_FAILURE(plant(GetParam(), copy, secret));
  std::string bytes = q.archive("NODELIST.123");
  q.receive(name, bytes);

  RunResult r = run_program(node.run_date_argv(), node.root(), {}, 30);
  const bool blocked = GetParam() == Planted::Directory;
  ASSERT_EQ(r.exit_code, blocked ? 2 : 0) << r.out << r.err;
  expect_nothing_ran(node);
  expect_nothing_lost(node, {{name, bytes}});
  EXPECT_EQ(read_file(secret), "not for download\r\n");
  std::vector<std::string> logged = {"VEK Firing up",
                                     "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                                     "Moving " + q.in() + name + " to " + q.dl() + name,
                                     "Updating Magic Directory with " + q.dl() + name};
  if (blocked) logged.insert(logged.end(), {"Cannot create " + copy, "Failures in this run: 1"});
  logged.push_back("VEK Finished!");
  expect_lines(node.log_messages(), logged);
  if (blocked) {
    EXPECT_EQ(r.err, "Cannot create " + copy + "\n");
    EXPECT_EQ(kind_of(copy), "dir");
  } else {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kind_of(copy), "file");
    EXPECT_EQ(read_file(copy), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MagicObstacle,
                         testing::Values(Planted::Symlink, Planted::Fifo, Planted::Directory),
                         planted_name);

}  // namespace
}  // namespace vek::test::hostile
