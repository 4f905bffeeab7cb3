// Fuzzes the control file reader: any bytes as the control file. The reader
// must never store a value longer than its field, must split every line into
// an upper-case keyword of at most 15 characters and a value taken from the
// line's end, and must accept only a configuration whose chains pair up.
#include "cfg/config.h"

#include <string>

#include "dos/file.h"
#include "fuzz_support.h"

namespace {

using vek::fuzz::require;

// Splits one line and tests the two parts against the line itself, so it needs no second parser to
// compare with. An empty keyword or an empty value passes.
void check_split(const std::string& line) {
  std::string kw, op;
  vek::split_string(line, kw, op);
  require(kw.size() <= 15, "keyword longer than 15 characters");
  for (char c : kw) {
    require(c != ' ' && c != '\n', "blank or line feed inside the keyword");
    require(!(c >= 'a' && c <= 'z'), "keyword not upper case");
  }
  // The empty test comes first here and below, since back() on an empty string is undefined.
  require(op.empty() || op[0] != ' ', "value begins with a blank");
  require(op.empty() || op.back() != '\n', "value keeps its line feed");
  // The size test must come first: with a value longer than the line the unsigned subtraction
  // would wrap and compare would throw. For "ZIP zip -j" and the value "zip -j", 10 - 6 = 4, so
  // the comparison starts at offset 4.
  require(op.size() <= line.size() && line.compare(line.size() - op.size(), op.size(), op) == 0,
          "value is not the end of its line");
}

// Reads the global configuration as the reader left it. It is called before the result is looked
// at, so a rejected file must respect the limits too.
void check_limits() {
  const vek::ControlInfo& c = *vek::cinf;
  require(c.listorder.size() <= 9, "FILELIST_ORDER over its field");
  require(c.cleanup.size() <= 19, "CLEANUP over its field");
  require(c.logmode.size() <= 29 && c.logstyle.size() <= 29, "LOGMODE/LOGSTYLE over their field");
  require(c.arcpref.size() <= 39, "ARCPREF over its field");
  for (const std::string* f :
       {&c.zip, &c.zip2, &c.unzip, &c.unzip2, &c.zipv, &c.zipv2, &c.arc, &c.arc2, &c.unarc,
        &c.unarc2, &c.arcv, &c.arcv2, &c.lzh, &c.lzh2, &c.unlzh, &c.unlzh2, &c.lzhv, &c.lzhv2})
    require(f->size() <= 39, "archiver command over its field");
  require(c.apply.size() <= 119 && c.apply2.size() <= 119, "APPLYCOMMAND over its field");
  for (const vek::ListName& n : vek::listnames)
    require(n.listname.size() <= 34, "LISTNAME too long");
  for (const vek::DiffName& n : vek::diffnames)
    require(n.diffname.size() <= 34, "DIFFNAME too long");
  for (const vek::Desc& d : vek::listdesc) require(d.desc.size() <= 79, "LISTDESC too long");
  for (const vek::Desc& d : vek::diffdesc) require(d.desc.size() <= 79, "DIFFDESC too long");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = vek::fuzz::scratch() + "/vek.ctl";
  vek::fuzz::put_file(path, bytes);

  // The configuration is global and outlives one input, so it is reset before each read; otherwise
  // chain entries of an earlier input could be counted against this one.
  vek::reset_config();
  vek::ctlname = path;
  int result = vek::read_control_file();
  require(result == -1 || result == 0, "reader result is neither -1 nor 0");
  check_limits();

  std::string text;
  require(vek::dos::read_text(path, text), "control file unreadable after the reader");
  std::vector<std::string> lines = vek::dos::split_lines(text);
  std::size_t chained =
      vek::listnames.size() + vek::diffnames.size() + vek::listdesc.size() + vek::diffdesc.size();
  // One line can add at most one entry to one chain, so the four chains together cannot outnumber
  // the lines.
  require(chained <= lines.size(), "more chain entries than lines");
  // -1 is the accepting result. Two list names, for example, then need two diff names, two list
  // descriptions and two diff descriptions; four empty chains are not accepted either.
  if (result == -1) {
    require(!vek::listnames.empty() && vek::listnames.size() == vek::diffnames.size() &&
                vek::listnames.size() == vek::listdesc.size() &&
                vek::listnames.size() == vek::diffdesc.size(),
            "accepted a configuration whose name groups do not pair up");
  }
  for (const std::string& line : lines) check_split(line);
  require(vek::fuzz::entries(vek::fuzz::scratch()) == std::vector<std::string>{"vek.ctl"},
          "reader left a file behind");
  return 0;
}
