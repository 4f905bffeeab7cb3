// Shared set-up of the magic-name tests: a temporary node whose record points
// at its download and magic directories, real archives of lists and diffs with
// chosen day numbers and file dates, and capture of the console and stderr.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "log/log.h"
#include "support/node.h"

namespace vek::test {

struct Captured {
  std::string out;
  std::string err;
};

class MagicFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    reset_config();
    reset_failures();
    cinf->dlpath = node.dl();
    cinf->magicdir = node.magic();
    cinf->magiclist = node.root() + "/magic.lst";
    cinf->logfile = node.logpath();
    cinf->logmode = "TERSE";
    cinf->logstyle = "DBRIDGE";
    cinf->zipv = "unzip -Z1";
    cinf->arcv = "arc ln";
    cinf->lzhv = "lhasa l";
    add_group("NODELIST", "NODEDIFF");
    make_dir(node.root() + "/src");
    env.dir = node.root();
  }

  void add_group(const std::string& list, const std::string& diff) {
    add_listname(list);
    add_diffname(diff);
    add_ldesc("Nodelist for day ~D");
    add_ddesc("Nodediff for day ~D");
  }

  // Packs a file NAME.ddd (ddd the day) into `dir` + `archive` and dates the
  // archive. `tag` makes the contents (and so the bytes) of each archive
  // distinct.
  std::string pack(const std::string& dir, const std::string& archive, int day, int year, int month,
                   int mday, const std::string& tag = "") {
    std::string base = archive.substr(0, archive.find('.'));
    std::string inner = node.root() + "/src/" + base + "." + strfmt("%03d", day);
    write_file(inner,
               sample_text(strfmt(";A %s for day %d %s", base.c_str(), day, tag.c_str()), 4));
    std::string path = dir + archive;
    EXPECT_TRUE(make_archive(path, {inner})) << path;
    std::remove(inner.c_str());
    set_date(path, year, month, mday);
    return path;
  }

  template <class F>
  Captured capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
  }

  // Every file name below the node's root that ends in "$$$" (work and
  // capture files), hidden ones included.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const std::string& dir :
         {node.root() + "/", node.dl(), node.magic(), node.nl(), node.in()})
      for (const std::string& name : list_dir(dir))
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "$$$") == 0)
          found.push_back(dir + name);
    return found;
  }

  Node node;
  TestEnv env;
};

}  // namespace vek::test
