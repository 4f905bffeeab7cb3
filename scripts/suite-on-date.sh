#!/bin/sh
# Runs the built test suite as if the machine's clock stood at another date:
# libfaketime moves the clock, the dates stat returns and the dates set, all
# by one offset, so every date the tests see moves together.
# Usage: scripts/suite-on-date.sh BUILD-DIR 'YYYY-MM-DD HH:MM' [ctest arguments]
set -eu
build=$1
when=$2
shift 2
lib=""
for f in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$f" ] && lib=$f && break
done
[ -n "$lib" ] || { echo "libfaketime is not installed (Debian's faketime)" >&2; exit 1; }
offset=$(($(date -d "$when" +%s) - $(date +%s)))
[ "$offset" -ge 0 ] && offset="+$offset"
# Left out, for what libfaketime cannot do: the install tests run man and
# systemd-analyze, which it upsets; a process that changed its user cannot
# open its shared clock (the runs as another user); and it does not move the
# dates that zip stores and stat(1) reads through statx (a packed member's
# date).
skip='^Install\.|Unprivileged|UnwritableInbound|BoardsFiles\.UserRun|PlantedByAnotherUser|LintOwners|MonitoringUser|PackedMemberKeepsTheListsDate'
cd "$build"
LD_PRELOAD=$lib FAKETIME="${offset}s" FAKE_UTIME=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
  ctest -j"$(nproc)" -E "$skip" "$@"
