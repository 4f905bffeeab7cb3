#!/bin/sh
# Runs every libFuzzer binary of a fuzz build for a set time, each on a
# working corpus seeded from fuzz/corpus/<name>/, and prints the executions
# per target. Crash inputs go to BUILD/fuzz-crashes/<name>/.
# Usage: fuzz/run-fuzzers.sh BUILD SECONDS [NAME ...]
set -eu
build=$1
seconds=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)
names=${*:-$(ls "$build/fuzz" | sed -n 's/^fuzz_//p')}
# The targets rewrite files with fsync each input; on tmpfs that costs nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi
status=0
summary=""
for name in $names; do
  bin="$build/fuzz/fuzz_$name"
  work="$build/fuzz-corpus/$name"
  crashes="$build/fuzz-crashes/$name"
  mkdir -p "$work" "$crashes"
  echo "== fuzz_$name for ${seconds}s"
  # close_fd_mask=3: the code's console and stderr chatter is not the
  # fuzzer's report, which still reaches stderr.
  if "$bin" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "$src/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
    result=ok
  else
    result="FAILED (see $build/fuzz-$name.log and $crashes/)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$name.log" | tail -1)
  summary="$summary$(printf '%-10s %12s executions  %s' "$name" "${runs:-?}" "$result")
"
done
echo "== executions per target"
printf '%s' "$summary"
exit $status
