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
# The install tests run man and systemd-analyze, which libfaketime upsets.
cd "$build"
LD_PRELOAD=$lib FAKETIME="${offset}s" FAKE_UTIME=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
  ctest -j"$(nproc)" -E '^Install\.' "$@"
