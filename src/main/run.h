// Run control: the program's entry with its fixed sequence of steps, and the
// steps that belong to no other subsystem (tossing, diff application, active
// directory cleanup). Early stops arrive as Fatal and become exit code 1.
#pragma once

namespace vek {

int vek_main(int argc, char** argv);
void toss_inbound();
void applydiffs();
void cleanactive();

}  // namespace vek
