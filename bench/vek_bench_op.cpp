// One FILES.BBS or toss operation of VEK's own code on a prepared download
// directory, for the benchmark table: add NAME, remove NAME, rename OLD NEW,
// toss INBOUND. The process's peak memory is what the table shows.
#include <cstdio>
#include <string>

#include "cfg/config.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "main/run.h"
#include "purg/purg.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vek-bench-op DLDIR add|remove|rename|toss ARG [ARG]\n");
    return 2;
  }
  const std::string dl = std::string(argv[1]) + "/", op = argv[2], arg = argv[3];
  vek::reset_config();
  vek::cinf->dlpath = dl;
  vek::cinf->logfile = dl + "../vek.log";
  vek::cinf->logmode = "TERSE";
  vek::cinf->logstyle = "DBRIDGE";
  vek::cinf->listorder = "SORT";
  vek::cinf->updatelist = 1;
  vek::add_listname("NODELIST");
  vek::add_ldesc("Nodelist");
  if (!vek::dos::change_dir(argv[1])) return 2;
  if (op == "add") return vek::update_list(arg) == vek::EntryResult::Written ? 0 : 1;
  if (op == "remove") return vek::wipeoldest("NODELIST", dl) == 1 ? 0 : 1;
  if (op == "rename" && argc > 4)
    return vek::modify_fbbs_entry(arg, argv[4]) == vek::EntryResult::Written ? 0 : 1;
  if (op == "toss") {
    vek::cinf->updatelist = 0;
    vek::cinf->inpath = arg + "/";
    vek::toss_inbound();
    return 0;
  }
  return 2;
}
