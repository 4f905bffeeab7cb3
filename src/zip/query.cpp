// Day numbers' spelling in names, the command sets by type letter, and the day-number query that
// reads the view command's listing of an archive.
#include <cctype>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/ascii.h"
#include "dos/file.h"
#include "dos/identity.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "misc/text.h"
#include "zip/run.h"
#include "zip/zip.h"

namespace vek {

namespace {

const std::string no_command;

char type_letter(char type) {
  return dos::ascii_upper(type);
}

}  // namespace

std::string day3(int day) {
  return strfmt("%03d", day);
}

std::string day2(int day) {
  std::string three = day3(day);
  return three.substr(three.size() - 2);
}

const std::string& pack_command(char type) {
  switch (type_letter(type)) {
    case 'A':
      return cinf->arc;
    case 'L':
      return cinf->lzh;
    case 'Z':
      return cinf->zip;
  }
  return no_command;
}

const std::string& unpack_command(char type) {
  switch (type_letter(type)) {
    case 'A':
      return cinf->unarc;
    case 'L':
      return cinf->unlzh;
    case 'Z':
      return cinf->unzip;
  }
  return no_command;
}

const std::string& view_command(char type) {
  switch (type_letter(type)) {
    case 'A':
      return cinf->arcv;
    case 'L':
      return cinf->lzhv;
    case 'Z':
      return cinf->zipv;
  }
  return no_command;
}

namespace {

// The view command's answer about one archive.
int ask_view_command(const std::string& fname, std::string* entry, bool own_days_only) {
  if (entry != nullptr) entry->clear();
  const std::string capture = dos::capture_path("tempfile.$$$");
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);

  dos::ShellCommand cmd;
  cmd.program = view_command(ext.empty() ? '\0' : ext[0]);
  cmd.names = {fname};
  cmd.capture = capture;
  cmd.lists_only = true;

  log("Extracting numerical extension from file", 1, 0);
  log(cmd.line(), 1, 0);
  dos::RunStatus status = run_logged(cmd);
  log("View Command responded with:", 1, 0);

  // What a command killed at the time limit left is not a listing (it may be
  // a gigabyte of repeated prompts): no capture, as if it never started.
  // The listing is read a line at a time and only up to the entry that
  // names the contents: it may be as large as the view command could write.
  dos::TextReader listing;
  if (status == dos::RunStatus::Stopped || !listing.open(capture)) {
    dos::remove_file(capture);
    return 0;
  }

  // The archive's own name (NODELIST.Z23 in a heading) is passed over; the
  // first entry whose key is followed by a digit names the contents.
  const std::string key = name + ".";
  std::string candidate = ext;
  std::string digits;
  if (own_days_only && ext.size() == 3 && !std::isdigit(static_cast<unsigned char>(ext[0])) &&
      std::isdigit(static_cast<unsigned char>(ext[1])) &&
      std::isdigit(static_cast<unsigned char>(ext[2])))
    digits = ext.substr(1);
  // Each read takes at most 198 characters: a longer line is examined in pieces.
  std::string line;
  while (listing.getline(line, nullptr, 198)) {
    log(line, 1, 0);
    std::string::size_type at = striinc(key, line);
    if (at == std::string::npos) continue;
    std::string next = line.substr(at + key.size(), 3);
    // NAME.Z23 holds a list or diff of a day ending in 23: an entry of
    // another day (a stranger's extra member) is passed over.
    if (!digits.empty() && next.size() == 3 && std::isdigit(static_cast<unsigned char>(next[0])) &&
        next.substr(1) != digits)
      continue;
    candidate = next;
    if (!candidate.empty() && std::isdigit(static_cast<unsigned char>(candidate[0]))) {
      if (entry != nullptr) *entry = line;
      break;
    }
  }
  dos::remove_file(capture);
  // Only 1 to 366 are days; anything else read is unknown.
  return read_day(text_to_int(candidate));
}

// The answers of this run, kept per archive for as long as the archive stays
// the same file: a steady run asks each archive once, however many steps
// want its day. An archive with the same bytes as one asked already (the
// magic copy of a download archive) gets that answer too.
struct Question {
  std::string program, name;
  bool own_days_only;
  std::int64_t size;
  bool operator<(const Question& o) const {
    return std::tie(program, name, own_days_only, size) <
           std::tie(o.program, o.name, o.own_days_only, o.size);
  }
};

struct Answer {
  std::string path;
  dos::FileIdentity id;
  int day;
  std::string entry;
};

std::map<Question, std::vector<Answer>> answers;

}  // namespace

int get_num_from_arc(const std::string& fname, std::string* entry, bool own_days_only) {
  dos::FileIdentity id;
  if (!dos::file_identity(fname, id)) return ask_view_command(fname, entry, own_days_only);
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  Question q{view_command(ext.empty() ? '\0' : ext[0]), upper(name + "." + ext), own_days_only,
             id.size};
  std::vector<Answer>& known = answers[q];
  for (auto it = known.begin(); it != known.end();) {
    dos::FileIdentity now;
    if (!(it->id == id)) {
      // An answer whose file is gone or changed is of no more use.
      if (!dos::file_identity(it->path, now) || !(now == it->id)) {
        it = known.erase(it);
        continue;
      }
      if (!dos::same_bytes(it->path, fname)) {
        ++it;
        continue;
      }
    }
    if (entry != nullptr) *entry = it->entry;
    return it->day;
  }
  std::string line;
  int day = ask_view_command(fname, &line, own_days_only);
  if (entry != nullptr) *entry = line;
  // A file that changed while it was asked about keeps no answer.
  dos::FileIdentity after;
  if (dos::file_identity(fname, after) && after == id) {
    // An answer about what the name held before is of no more use.
    const std::string host = dos::host_path(fname);
    std::erase_if(known, [&](const Answer& a) { return a.path == host; });
    known.push_back({host, id, day, line});
  }
  return day;
}

}  // namespace vek
