# Shared by the install tests: sourced with the source and build directories
# as $1 and $2. Each test works in its own temporary directory $work, removed
# unless the test failed.
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-install-test.XXXXXX")
passed=0
cleanup() {
  if [ "$passed" -eq 1 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  passed=1
  exit 77
}
pass() {
  passed=1
  exit 0
}

# Installs the build into $1 (a DESTDIR) under prefix $2, stripped, as
# make install does.
install_tree() {
  DESTDIR=$1 cmake --install "$build" --prefix "$2" --strip >"$work/install.out" ||
    fail "cmake --install: $(cat "$work/install.out")"
}

# Fails unless the ELF file $1 carries no symbol table and no debug sections.
expect_stripped() {
  if readelf -S -W "$1" | grep -Eq '\.symtab|\.debug_'; then
    fail "$1 is not stripped"
  fi
}
