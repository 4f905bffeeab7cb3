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
#include "zip/daystore.h"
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

// Why an outside program's run is a failure, for the log.
std::string ending_words(const dos::Ending& ending) {
  if (ending.signal != 0) return strfmt("killed by signal %d", ending.signal);
  return strfmt("exit status %d", ending.code);
}

// The two digits of an archive name's day (Z23 gives "23"), "" for others.
std::string own_digits(const std::string& ext) {
  if (ext.size() == 3 && !std::isdigit(static_cast<unsigned char>(ext[0])) &&
      std::isdigit(static_cast<unsigned char>(ext[1])) &&
      std::isdigit(static_cast<unsigned char>(ext[2])))
    return ext.substr(1);
  return "";
}

// The view command's answer about one archive. `listed` tells whether the
// command ran and left a listing (an answer, unless it failed, worth keeping
// across runs).
ViewAnswer ask_view_command(const std::string& fname, bool* listed,
                            const std::function<void()>& during) {
  ViewAnswer answer;
  if (listed != nullptr) *listed = false;
  // The listing goes to a file with no name where the file system makes
  // one, else to a capture in the run's private directory.
  dos::UnnamedCapture unnamed;
  const bool named = unnamed.fd() < 0;
  const std::string capture = named ? dos::capture_path("tempfile.$$$") : unnamed.path();
  auto drop_capture = [&] {
    if (named) dos::remove_file(capture);
  };
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);

  dos::ShellCommand cmd;
  cmd.program = view_command(ext.empty() ? '\0' : ext[0]);
  cmd.names = {fname};
  if (named)
    cmd.capture = capture;
  else
    cmd.capture_fd = unnamed.fd();
  cmd.lists_only = true;

  log("Extracting numerical extension from file", 1, 0);
  log(cmd.line(), 1, 0);
  dos::Ending ending;
  dos::RunStatus status = run_logged(cmd, &ending, during);
  log("View Command responded with:", 1, 0);

  // What a command killed at the time limit left is not a listing (it may be
  // a gigabyte of repeated prompts): no capture, as if it never started.
  // A view command that ended in failure could not read the archive: what it
  // printed is no listing either.
  const bool stopped = status == dos::RunStatus::Stopped;
  const bool refused =
      status == dos::RunStatus::Ran && !cmd.empty_program() && dos::failed(cmd.program, ending);
  if (stopped || refused) {
    answer.failed = true;
    answer.why = stopped ? "it did not finish" : ending_words(ending);
  }
  // The listing is read a line at a time and only up to the entry that
  // names the contents: it may be as large as the view command could write.
  dos::TextReader listing;
  if (answer.failed || !listing.open(capture)) {
    if (refused) log_file(capture, !named);
    drop_capture();
    return answer;
  }
  if (listed != nullptr) *listed = status == dos::RunStatus::Ran;

  // The archive's own name (NODELIST.Z23 in a heading) is passed over; the
  // first entry whose key is followed by a digit names the contents.
  const std::string key = name + ".";
  std::string candidate = ext;
  const std::string digits = own_digits(ext);
  // Each read takes at most 198 characters: a longer line is examined in pieces.
  std::string line;
  while (listing.getline(line, nullptr, 198)) {
    log_copied(line, 1);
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
      answer.entry = line;
      break;
    }
  }
  // An archive that holds its member twice is refused: which copy an
  // unpacker leaves is its own affair. The rest of the listing is only
  // looked through for that name.
  if (!answer.entry.empty()) {
    const std::string member = key + candidate;
    while (listing.getline(line, nullptr, 198)) {
      std::string::size_type at = striinc(member, line);
      std::string::size_type end = at + member.size();
      if (at == std::string::npos ||
          (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))))
        continue;
      answer.listed_twice = true;
      break;
    }
  }
  drop_capture();
  // Only 1 to 366 are days; anything else read is unknown.
  answer.day = read_day(text_to_int(candidate));
  return answer;
}

// The answers of this run, kept per archive for as long as the archive stays
// the same file: a run asks each archive once, however many steps want its
// day. An archive with the same bytes as one asked already (the magic copy
// of a download archive) gets that answer too.
struct Question {
  std::string program, name;
  std::int64_t size;
  bool operator<(const Question& o) const {
    return std::tie(program, name, size) < std::tie(o.program, o.name, o.size);
  }
};

struct Answer {
  std::string path;
  dos::FileIdentity id;
  ViewAnswer answer;
};

std::map<Question, std::vector<Answer>> answers;

Question question_of(const std::string& fname, const dos::FileIdentity& id) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  return {view_command(ext.empty() ? '\0' : ext[0]), upper(name + "." + ext), id.size};
}

}  // namespace

bool recall_answer(const std::string& fname, ViewAnswer& answer) {
  dos::FileIdentity id;
  if (!dos::file_identity(fname, id)) return false;
  std::vector<Answer>& known = answers[question_of(fname, id)];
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
    answer = it->answer;
    return true;
  }
  return false;
}

void remember_answer(const std::string& fname, const ViewAnswer& answer) {
  dos::FileIdentity id;
  if (!dos::file_identity(fname, id)) return;
  std::vector<Answer>& known = answers[question_of(fname, id)];
  // An answer about what the name held before is of no more use.
  const std::string host = dos::host_path(fname);
  std::erase_if(known, [&](const Answer& a) { return a.path == host; });
  known.push_back({host, id, answer});
}

ViewAnswer ask_archive(const std::string& fname, const std::function<void()>& during) {
  ViewAnswer answer;
  dos::FileIdentity before, after;
  std::string host;
  bool known = dos::file_identity(fname, before, &host);
  // An earlier run's answer about this very file (before this run's answers,
  // which may compare the bytes of a copy).
  const Question q = question_of(fname, before);
  const DayQuestion asked{q.program, q.name};
  if (known && kept_day(asked, host, before, answer)) {
    remember_answer(fname, answer);
    if (during) during();
    return answer;
  }
  if (recall_answer(fname, answer)) {
    if (during) during();
    // This run's answer about the same file, or about a copy of it (the
    // magic copy of a download archive): the next run needs no copy.
    if (known) keep_day(asked, host, before, answer);
    return answer;
  }
  bool listed = false;
  answer = ask_view_command(fname, &listed, during);
  // A view command that failed says so once, for every step that asks; the
  // step that would publish the archive reports the failure.
  if (answer.failed)
    log(strfmt("The view command cannot read %s: %s", fname.c_str(), answer.why.c_str()), 2, 0);
  // A file that changed while it was asked about keeps no answer.
  if (known && dos::file_identity(fname, after) && after == before) {
    remember_answer(fname, answer);
    if (listed) keep_day(asked, host, before, answer);
  }
  return answer;
}

bool unreadable_archive(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  // A plain list or diff is no archive, and no command reads it.
  if (ext.empty() || std::isdigit(static_cast<unsigned char>(ext[0]))) return false;
  return ask_archive(fname).failed;
}

int get_num_from_arc(const std::string& fname, std::string* entry) {
  ViewAnswer answer = ask_archive(fname);
  if (entry != nullptr) *entry = answer.entry;
  return answer.day;
}

}  // namespace vek
