#!/bin/sh
# Minimises what a fuzz run found into the committed corpus: only inputs that
# add coverage are kept (libFuzzer -merge=1).
# Usage: fuzz/merge-corpus.sh BUILD [NAME ...]
set -eu
build=$1
shift
src=$(cd "$(dirname "$0")" && pwd)
names=${*:-$(ls "$build/fuzz" | sed -n 's/^fuzz_//p')}
for name in $names; do
  mkdir -p "$src/corpus/$name"
  "$build/fuzz/fuzz_$name" -merge=1 -close_fd_mask=3 "$src/corpus/$name" \
    "$build/fuzz-corpus/$name" >"$build/fuzz-merge-$name.log" 2>&1
  echo "$name: $(ls "$src/corpus/$name" | wc -l) inputs, $(du -sk "$src/corpus/$name" | cut -f1) KB"
done
