// The view command's answers kept across runs: a hidden file `.vek-days` in
// the active directory (NODELISTDIR) remembers, for each archive asked, the
// day its listing gave, keyed by the file's identity, so that a run over
// archives that did not change starts no view command. It is only a cache:
// a missing, short, stale, foreign or malformed file is ignored and
// replaced, and no answer from it is used unless the file it was about is
// still the same file (device, inode, size, modification and change time).
#pragma once

#include <string>

#include "dos/identity.h"
#include "zip/zip.h"

namespace vek {

// What was asked: the view command and the archive's name (upper case).
struct DayQuestion {
  std::string program, name;
};

// The kept answer to `q` about the file at the host path `host`, whose
// identity is `id` now. False when none is kept for that very file.
bool kept_day(const DayQuestion& q, const std::string& host, const dos::FileIdentity& id,
              ViewAnswer& answer);
// Remembers an answer the view command gave, without failing, about the
// file `host` that had identity `id` before and after it was asked.
void keep_day(const DayQuestion& q, const std::string& host, const dos::FileIdentity& id,
              const ViewAnswer& answer);
// Writes the store when it changed: answers about files that are gone or
// changed are dropped, and so is an answer about a file changed within the
// last two seconds of the file system's clock (a later change could keep
// its times). Only a run that changes the node calls it.
void save_kept_days();

// The store's place for the active directory `nlpath` ("" for none).
std::string day_store_path(const std::string& nlpath);

}  // namespace vek
