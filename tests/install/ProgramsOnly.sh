#!/bin/sh
# A plain build (what make configures) needs neither GoogleTest nor Google
# Benchmark and holds no test program: only the compiler and CMake.
. "$(dirname "$0")/lib.sh"

cmake -S "$src" -B "$work/b" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.out" 2>&1 ||
  fail "configuring without GoogleTest failed: $(cat "$work/configure.out")"
targets=$(cmake --build "$work/b" --target help)
for t in vek apply-nodediff vek-lzh-pack; do
  printf '%s\n' "$targets" | grep -qx "\.\.\. $t" || fail "no target $t: $targets"
done
if printf '%s\n' "$targets" | grep -q '^\.\.\. test_'; then
  fail "a plain build holds test programs: $targets"
fi
pass
