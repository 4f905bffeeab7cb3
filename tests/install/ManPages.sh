#!/bin/sh
# The manual pages: clean under groff's and mandoc's lint, every control
# file keyword in vek.ctl(5), and every switch of vek --help and
# apply-nodediff --help in their pages.
. "$(dirname "$0")/lib.sh"

command -v groff >/dev/null || skip "groff is not installed (scripts/ensure-deps.sh installs groff-base)"
pages="$src/man/vek.1 $src/man/vek.ctl.5 $src/man/apply-nodediff.1 $src/man/vek-lzh-pack.1"
for page in $pages; do
  [ -f "$page" ] || fail "$page is missing"
  out=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $out"
  [ -z "$out" ] || fail "groff warns on $page: $out"
  if command -v mandoc >/dev/null; then
    out=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc -Tlint failed on $page: $out"
    [ -z "$out" ] || fail "mandoc -Tlint on $page: $out"
  fi
  # It renders as man renders it, to something with a NAME and a SEE ALSO.
  text=$(groff -man -Tascii -P-cbou "$page" 2>&1)
  case $text in *NAME*"SEE ALSO"*) ;; *) fail "$page renders without NAME or SEE ALSO" ;; esac
done

# Every keyword the control file reader knows is described: set in bold in
# a macro line of vek.ctl(5).
keywords=$(sed -n 's/^ *{"\([A-Z0-9_]*\)", Kind::.*/\1/p' "$src/src/cfg/config.cpp")
[ -n "$keywords" ] || fail "no keyword table found in src/cfg/config.cpp"
missing=""
for kw in $keywords; do
  grep -Eq "^\.(B|BI|BR|RB|IR)( .*)?[ \"]$kw([ \",]|$)" "$src/man/vek.ctl.5" || missing="$missing $kw"
done
[ -z "$missing" ] || fail "vek.ctl(5) does not describe:$missing"

# Every switch a program's --help names is in its manual page (written
# \-\-name in roff), and --help names the pages.
check_switches() { # program page
  help=$("$build/$1" --help) || fail "$1 --help failed"
  switches=$(printf '%s\n' "$help" | grep -oE '(^|[ [|,])--?[a-z][a-z-]*' | sed 's/^[ [|,]//' | sort -u)
  [ -n "$switches" ] || fail "$1 --help names no switch"
  for sw in $switches; do
    roff=$(printf '%s' "$sw" | sed 's/-/\\\\-/g')
    grep -q -- "$roff" "$2" || fail "$2 does not describe $sw of $1 --help"
  done
  page=$(basename "$2" | sed 's/\.\([0-9]\)$/(\1)/')
  printf '%s\n' "$help" | grep -qF "$page" || fail "$1 --help does not name $page"
}
check_switches vek "$src/man/vek.1"

# vek(1) lists every failure of the run's failure table, in its words.
table=$(sed -n 's/^ *{Failure::[A-Za-z]*, "\(.*\)"},$/\1/p' "$src/src/log/log.cpp")
[ -n "$table" ] || fail "no failure table found in src/log/log.cpp"
plain=$(sed 's/\\-/-/g' "$src/man/vek.1")
printf '%s\n' "$table" | while IFS= read -r what; do
  printf '%s\n' "$plain" | grep -qxF "$what" || fail "vek(1) does not list the failure: $what"
done
check_switches apply-nodediff "$src/man/apply-nodediff.1"
pass
