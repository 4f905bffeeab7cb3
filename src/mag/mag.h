// Magic file-request names: the magic directory's copies of the newest
// archives and the magic list's lines pointing at them. Failures are logged
// (copy failures on standard error) and the run goes on.
#pragma once

#include <functional>
#include <string>

namespace vek {

void magic_update();
void update_magicdir();
// Copies srcname to destname, complete on disk before it takes the name;
// `before_install` runs just before then. 1 when copied (or the two are one
// file), 0 on failure (on standard error and in the log; destname as it was).
int copyfile(const std::string& srcname, const std::string& destname,
             const std::function<void()>& before_install = {});
void update_magiclist();
int islistname(const std::string& dataline, std::string& found);
void clearflags();

}  // namespace vek
