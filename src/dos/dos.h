// The platform layer: everything VEK asks of the operating system (paths,
// files, directory search, its own current directory, the clock, the console
// and the command interpreter) with DOS semantics on POSIX. Nothing else in
// VEK calls the OS's file, directory or process services. Failures are
// results (false, 0, -1), never exceptions.
#pragma once

#include "dos/ascii.h"
#include "dos/console.h"
#include "dos/dryview.h"
#include "dos/env.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/rundir.h"
#include "dos/scratch.h"
#include "dos/shell.h"
