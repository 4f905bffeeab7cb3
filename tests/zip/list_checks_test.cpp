// Every list is checked before it takes a list's place, whatever road it
// comes by: an archive's member, a plain list from inbound, the list the
// diff command wrote. An empty file, a cut first line, a wrong CRC or a
// header of another day is refused and set aside in bad/; a header without
// a CRC is taken. A refused list is never packed or offered.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "log/log.h"
#include "mag/mag.h"
#include "main/run.h"
#include "purg/purg.h"
#include "support/clock.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

// CRC-16/XMODEM, as a list's first line announces it.
unsigned crc16(const std::string& bytes) {
  std::uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (c << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

const std::string kBody =
    "Zone,1,North_America,Somewhere,Sysop,1-555-0100,9600,CM\r\n"
    ",11,Sample_BBS,Town,Sysop_Name,1-555-0111,9600,CM\r\n"
    ",12,Other_BBS,Town,Sysop_Name,1-555-0112,9600,CM\r\n";

// A list of day `day` whose first line names `header_day` and the CRC of
// `body`; the file holds `body_written` after it.
std::string list_bytes(int header_day, const std::string& body, const std::string& body_written) {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", crc16(body));
  return ";A FidoNet Nodelist for a day -- Day number " + std::to_string(header_day) + " : " + crc +
         "\r\n" + body_written;
}

struct Row {
  const char* label;
  std::string (*bytes)(int day);
  bool taken;
};

const Row kRows[] = {
    {"whole list", [](int day) { return list_bytes(day, kBody, kBody); }, true},
    {"header without CRC",
     [](int day) {
       return ";A FidoNet Nodelist -- Day number " + std::to_string(day) + "\r\n" + kBody;
     },
     true},
    {"empty file", [](int) { return std::string(); }, false},
    {"cut inside its first line",
     [](int day) { return list_bytes(day, kBody, kBody).substr(0, 30); }, false},
    {"wrong CRC",
     [](int day) { return list_bytes(day, kBody, kBody.substr(0, kBody.size() - 30)); }, false},
    {"header of another day", [](int day) { return list_bytes(day % 366 + 1, kBody, kBody); },
     false},
};

struct Case {
  test::ClockAt clock;
  test::ZipSetting zs;
  int today = test::day_of_year(clock.now());
  int last_week = test::day_of_year(test::days_after(clock.now(), -7));
  std::string name = "NODELIST." + test::d3(today);
  std::string old_list = "NODELIST." + test::d3(last_week);

  Case() {
    listnames = {{"NODELIST"}};
    diffnames = {{"NODEDIFF"}};
    cinf->maxlists = 2;
    cinf->maxdiffs = -1;
    cinf->cleanup = "ALL";
    cinf->magiclist = zs.node.root() + "/magic.lst";
    test::write_file(cinf->magiclist, "NODELIST none\r\n");
    reset_failures();
    // Last week's list, active and offered.
    const std::string src = zs.node.root() + "/src";
    test::make_dir(src);
    test::write_file(nl() + old_list, list_bytes(last_week, kBody, kBody));
    test::set_time(nl() + old_list, test::days_after(clock.now(), -7));
    test::write_file(src + "/" + old_list, list_bytes(last_week, kBody, kBody));
    EXPECT_TRUE(test::make_archive(dl() + old_archive(), {src + "/" + old_list}));
    test::set_time(dl() + old_archive(), test::days_after(clock.now(), -7));
  }
  std::string nl() const { return zs.node.nl(); }
  std::string dl() const { return zs.node.dl(); }
  std::string old_archive() const { return "NODELIST.Z" + test::d2(last_week); }
  std::string archive() const { return "NODELIST.Z" + test::d2(today); }

  // What VEK itself writes is dated by the file system's real clock: it is
  // dated again as of the test's clock.
  void redate(const std::string& path) {
    if (test::exists(path)) test::set_time(path, clock.now());
  }

  // The rest of a run after the list came in.
  void finish_run() {
    redate(nl() + name);
    zip_new_lists();
    redate(dl() + archive());
    purge_old();
    cleanactive();
    update_magiclist();
  }

  void expect(const Row& row, const std::string& bytes, const std::string& bad_dir,
              const std::string& road) {
    const std::string label = road + ", " + row.label;
    if (row.taken) {
      EXPECT_EQ(test::read_file(nl() + name), bytes) << label;
      EXPECT_EQ(test::list_dir(nl()), std::vector<std::string>{name}) << label;
      EXPECT_TRUE(test::exists(dl() + archive())) << label;
      EXPECT_EQ(test::read_file(cinf->magiclist), "NODELIST " + dl() + archive() + "\r\n") << label;
      EXPECT_EQ(failure_count(Failure::Refused), 0) << label;
      return;
    }
    // The previous list stays active and offered; the refused one is set
    // aside under its name, where no search for NODELIST.* finds it.
    std::vector<std::string> active{old_list};
    if (bad_dir == nl()) active.push_back("bad");
    EXPECT_EQ(test::list_dir(nl()), active) << label << ": " << test::read_file(cinf->logfile);
    EXPECT_EQ(test::read_file(bad_dir + "bad/" + name), bytes) << label;
    EXPECT_EQ(failure_count(Failure::Refused), 1) << label;
    EXPECT_FALSE(test::exists(dl() + "NODELIST." + test::d3(today))) << label;
    EXPECT_EQ(test::read_file(cinf->magiclist), "NODELIST " + dl() + old_archive() + "\r\n")
        << label;
    EXPECT_TRUE(test::exists(dl() + old_archive())) << label;
  }
};

TEST(ListChecks, ArchiveMember) {
  for (const Row& row : kRows) {
    Case node;
    const std::string bytes = row.bytes(node.today);
    const std::string src = node.zs.node.root() + "/src/" + node.name;
    test::write_file(src, bytes);
    test::set_time(src, test::seconds_after(node.clock.now(), -7200));
    ASSERT_TRUE(test::make_archive(node.dl() + node.archive(), {src}));
    test::set_time(node.dl() + node.archive(), test::seconds_after(node.clock.now(), -3600));
    unarc_to_active();
    node.finish_run();
    node.expect(row, bytes, node.nl(), "member");
    if (!row.taken) {
      // The archive that held it stays as a received file, never offered.
      EXPECT_TRUE(test::exists(node.dl() + node.archive())) << row.label;
    }
  }
}

TEST(ListChecks, PlainList) {
  for (const Row& row : kRows) {
    Case node;
    const std::string bytes = row.bytes(node.today);
    test::write_file(node.dl() + node.name, bytes);
    test::set_time(node.dl() + node.name, test::seconds_after(node.clock.now(), -3600));
    unarc_to_active();
    node.finish_run();
    node.expect(row, bytes, node.dl(), "plain list");
  }
}

TEST(ListChecks, DiffCommandsOutput) {
  for (const Row& row : kRows) {
    Case node;
    const std::string bytes = row.bytes(node.today);
    const std::string made = node.zs.node.root() + "/src/made";
    test::write_file(made, bytes);
    test::set_time(made, node.clock.now());
    test::write_file(node.nl() + "NODEDIFF." + test::d3(node.today), "a diff\r\n");
    cinf->apply = "cp -p '" + made + "' '" + node.nl() + node.name + "'";
    applydiffs();
    // The diff goes with the cleanup.
    node.finish_run();
    node.expect(row, bytes, node.nl(), "diff command");
  }
}

}  // namespace
}  // namespace vek
