// Shared set-up of the hostile-input suite: a node at rest (every list name's
// day-200 list current in the active directory and archived in the download
// directory, so a run unpacks and packs nothing of its own), real archives,
// and the three checks every row makes: nothing ran, nothing was published,
// nothing was lost.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test::hostile {

// What a planted payload would leave behind. The payload first goes to
// $HOME (the node's root for every run), so its marker lands inside the node
// wherever the shell ran; a name cannot hold a '/'.
inline const std::string kMarker = "pwned";
inline const std::string kPayload = "cd;touch pwned";

inline std::string kind_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISDIR(st.st_mode)) return "dir";
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return "symlink -> " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISFIFO(st.st_mode)) return "fifo";
  return "other";
}

// A file's bytes as a snapshot shows them: size and hash, short enough to read
// in a failure message.
inline std::string file_entry(const std::string& bytes) {
  return "file of " + std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

// A directory's entries (one level) with their kind and, for files, bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& n : list_dir(dir)) {
    std::string k = kind_of(dir + "/" + n);
    out[n] = k == "file" ? file_entry(read_file(dir + "/" + n)) : k;
  }
  return out;
}

// Deterministic bytes; `avoid` lists bytes that must not occur.
inline std::string garbage(std::size_t size, unsigned seed, const std::string& avoid = "") {
  std::mt19937 gen(seed);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    char c = static_cast<char>(gen() & 0xFF);
    if (avoid.find(c) != std::string::npos) continue;
    out += c;
  }
  return out;
}

// A node at rest with the given name groups.
class QuietNode {
 public:
  struct Group {
    std::string list, diff, listdesc, diffdesc;
  };

  explicit QuietNode(std::vector<Group> groups = {{"NODELIST", "NODEDIFF", "Nodelist for day ~D",
                                                   "Nodediff for day ~D"}})
      : groups_(std::move(groups)) {
    make_dir(src());
    for (const Group& g : groups_) {
      std::string list200 = src() + g.list + ".200";
      write_file(list200, sample_text(";A " + g.list + " for day 200", 3));
      write_file(node.nl() + g.list + ".200", read_file(list200));
      EXPECT_TRUE(make_archive(node.dl() + g.list + ".Z00", {list200}));
      set_date(node.dl() + g.list + ".Z00", 2000, 1, 1);
      std::remove(list200.c_str());
    }
  }

  Node node;

  std::string src() const { return node.root() + "/src/"; }

  // FILES.BBS of the node at rest: a header, the entries of the old archives
  // (those beginning with a letter after the others), another board file's
  // entry. `before_letters` goes before the entries beginning with a letter,
  // `before_tail` before the last line.
  std::string files_bbs(const std::string& before_letters = "",
                        const std::string& before_tail = "") const {
    std::string others, letters;
    for (const Group& g : groups_) {
      std::string desc = g.listdesc;
      std::string::size_type at = desc.find("~D");
      if (at != std::string::npos) desc.replace(at, 2, "200");
      std::string name = g.list + ".Z00";
      std::string line =
          name + std::string(name.size() < 13 ? 13 - name.size() : 0, ' ') + desc + "\r\n";
      bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
      (letter ? letters : others) += line;
    }
    return "-- Nodelists --\r\n" + others + before_letters + letters + before_tail +
           "ZZTOP.ZIP    Not a list\r\n";
  }
  std::string magiclist() const { return node.root() + "/magic.lst"; }
  std::string in() const { return node.in(); }
  std::string dl() const { return node.dl(); }

  // The working control lines: the base node without its one name group,
  // this node's groups, tossing with FILES.BBS upkeep, the magic directory
  // and list, then `extra`.
  std::string config(const std::string& extra = "") const {
    std::string base = Node::base_config(node);
    std::string c;
    std::string::size_type pos = 0;
    while (pos < base.size()) {
      std::string::size_type end = base.find('\n', pos);
      std::string line = base.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("LISTNAME ", 0) == 0 || line.rfind("DIFFNAME ", 0) == 0 ||
          line.rfind("LISTDESC ", 0) == 0 || line.rfind("DIFFDESC ", 0) == 0)
        continue;
      c += line + "\n";
    }
    for (const Group& g : groups_) {
      c += "LISTNAME " + g.list + "\nDIFFNAME " + g.diff + "\n";
      c += "LISTDESC " + g.listdesc + "\nDIFFDESC " + g.diffdesc + "\n";
    }
    c += "TOSSFILES\nUPDATE_FILELIST\n";
    c += "MAGICDIR " + node.magic() + "\n";
    c += "MAGICLIST " + magiclist() + "\n";
    return c + extra;
  }
  void write_ctl(const std::string& extra = "") const { node.write_ctl(config(extra)); }

  // The bytes of a real archive of type `type` (Z, A or L) holding `member`
  // (a small list file).
  std::string archive(const std::string& member, char type = 'Z') const {
    std::string inner = src() + member;
    write_file(inner, sample_text(";A " + member, 3));
    std::string zip = src() + "pack." + type + "00";
    std::remove(zip.c_str());
    EXPECT_TRUE(make_archive(zip, {inner}));
    std::string bytes = read_file(zip);
    std::remove(zip.c_str());
    std::remove(inner.c_str());
    return bytes;
  }

  // Writes a received file into the inbound directory, dated after every
  // archive of the node.
  void receive(const std::string& name, const std::string& bytes) const {
    write_file(in() + name, bytes);
    set_date(in() + name, 2020, 6, 1);
  }

 private:
  std::vector<Group> groups_;
};

// No payload ran: no marker anywhere below the node, nor where the test runs.
inline void expect_nothing_ran(const Node& node) {
  std::vector<std::string> all;
  walk(node.root(), "", all);
  for (const std::string& p : all) {
    std::string last =
        p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
    EXPECT_NE(last, kMarker) << "a payload ran: " << p;
  }
  EXPECT_FALSE(exists(kMarker)) << "a payload ran in the test's directory";
}

// The download and magic directories hold regular files only, none of them
// with the bytes of `secret`.
inline void expect_nothing_published(const Node& node, const std::string& secret = "") {
  for (const std::string& dir : {node.dl(), node.magic()}) {
    for (const std::string& n : list_dir(dir)) {
      std::string k = kind_of(dir + n);
      EXPECT_EQ(k, "file") << dir << n;
      if (k == "file" && !secret.empty()) {
        EXPECT_NE(read_file(dir + n), secret) << "published: " << dir << n;
      }
    }
  }
}

// Every file received (name -> bytes) is still in the inbound directory or in
// the download directory under its own name, with its bytes.
inline void expect_nothing_lost(const Node& node,
                                const std::map<std::string, std::string>& received) {
  for (const auto& [name, bytes] : received) {
    bool in_inbound = kind_of(node.in() + name) == "file" && read_file(node.in() + name) == bytes;
    bool in_download = kind_of(node.dl() + name) == "file" && read_file(node.dl() + name) == bytes;
    EXPECT_TRUE(in_inbound || in_download) << "lost: " << name;
  }
}

}  // namespace vek::test::hostile
