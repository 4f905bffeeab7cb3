// Magic file-request names: the magic directory's copies of the newest
// archives and the magic list's lines pointing at them. Failures are logged
// (copy failures on standard error) and the run goes on.
#pragma once

#include <string>

namespace vek {

void magic_update();
void update_magicdir();
int copyfile(const std::string& srcname, const std::string& destname);
void update_magiclist();
int islistname(const std::string& dataline, std::string& found);
void clearflags();

}  // namespace vek
