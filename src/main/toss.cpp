// Inbound tossing: every file in the inbound directory named like a list or
// diff moves to the download directory and, with FILES.BBS upkeep on, gets
// its entry. The mailer writes the inbound directory while VEK reads it: a
// file is tossed only when it is closed (a write lease) and claimed (renamed
// to a private name, so a resend renamed in meanwhile stays), and only when
// it did not change while it was copied. One name's files are moved
// together and get their entries in one FILES.BBS rewrite; a file leaves the
// inbound directory only once its copy and its entry are on disk, so a
// failed or interrupted run is completed by the next. Failures are logged
// where they happen; the walk goes on.
#include <cctype>
#include <map>
#include <string>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/identity.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

// movefiles and multi_update_list, the sources held until the entries are
// written: a file whose entry could not be written stays for the next run.
// An archive its view command cannot read is not tossed: it stays in the
// inbound directory, reported, and is never offered. The view command's
// answer about each archive tossed serves for its copy.
void toss_files(const std::string& pattern) {
  struct Asked {
    ViewAnswer answer;
    dos::FileIdentity id;  // of the file asked about
  };
  std::map<std::string, Asked> answers;
  std::string dir, unused_name, unused_ext;
  fsplit(pattern, dir, unused_name, unused_ext);
  auto unreadable = [&](const std::string& name) {
    std::string d, base, ext;
    fsplit(name, d, base, ext);
    if (ext.empty() || std::isdigit(static_cast<unsigned char>(ext[0])) ||
        view_command(ext[0]).empty())
      return false;
    // A file the mailer is still writing is left to the move, which waits
    // for it: it is no archive yet. Where a lease cannot see the mailer
    // (FUSE, a network file system) the file must first hold still.
    {
      dos::Transfer look;
      if (!look.open_source(dir + name) || look.lease_source() == dos::Transfer::Lease::Busy ||
          (!look.lease_sees_openers() && !look.settled(dir + name, kSettleSeconds)))
        return false;
    }
    dos::FileIdentity id;
    bool known = dos::file_identity(dir + name, id);
    // While the view command reads the archive, the file is linked in and
    // synced under its work name in the download directory: its move then
    // only has it take its place. (The look's lease is gone by then: the
    // view command's open would break it.)
    const std::string dest = cinf->dlpath + name;
    ViewAnswer answer = ask_archive(dir + name, [&] {
      dos::Transfer ahead;
      if (ahead.open_source(dir + name)) ahead.link_ahead(dest);
    });
    if (!answer.failed) {
      if (known) answers[name] = {answer, id};
      return false;
    }
    dos::drop_link_ahead(dest);
    fail(Failure::Refused, strfmt("Not tossed: the view command cannot read %s (%s)",
                                  (dir + name).c_str(), answer.why.c_str()));
    return true;
  };
  movefiles(pattern, cinf->dlpath, Sources::Hold, unreadable);
  // What was linked in ahead of a move that did not follow (a file still
  // open in the mailer, a claim refused).
  dos::drop_link_ahead();
  // The copy is the file asked about when it is the same inode linked in,
  // or holds the same bytes as the source it was made from, at the size
  // asked; its answer is carried over again once the source is gone (which
  // changes the inode's change time).
  auto carry_answers = [&] {
    for (const FileListEntry& e : filelist) {
      auto known = answers.find(e.fname);
      const std::string to = cinf->dlpath + e.fname;
      dos::FileIdentity now;
      if (!e.moved || known == answers.end() || !dos::file_identity(to, now)) continue;
      const dos::FileIdentity& asked = known->second.id;
      bool same = now.size == asked.size && ((now.dev == asked.dev && now.ino == asked.ino) ||
                                             (!e.held.empty() && dos::same_bytes(e.held, to)));
      if (same)
        remember_answer(to, known->second.answer);
      else
        answers.erase(known);
    }
  };
  carry_answers();
  bool written = cinf->updatelist == 0 || multi_update_list() != EntryResult::Failed;
  finish_moves(written);
  carry_answers();
}

void toss_name(const std::string& name, const char* message) {
  std::string pattern = cinf->inpath + name + ".*";
  take_back_held(cinf->inpath, name + ".*");
  if (exist(pattern) == 0) return;
  log(strfmt(message, pattern.c_str()), 3, 1);
  toss_files(pattern);
}

}  // namespace

void toss_inbound() {
  if (cinf->inpath.empty()) return;  // an empty setting names no directory
  // An inbound that is not there: nothing arrives, every night.
  const std::string mistake = step_error(Step::Toss);
  if (!mistake.empty()) {
    fail(Failure::Move, "Cannot toss: " + mistake);
    return;
  }
  log("Checking for inbound LISTS", 1, 0);
  for (const ListName& l : listnames) toss_name(l.listname, "Tossing Inbound LIST : %s");
  log("Checking for inbound DIFFS", 1, 0);
  for (const DiffName& d : diffnames) toss_name(d.diffname, "Tossing Inbound DIFF : %s");
}

}  // namespace vek
