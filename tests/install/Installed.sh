#!/bin/sh
# make install's tree: the three programs stripped, the manual pages and the
# examples, under PREFIX or DESTDIR/PREFIX. The installed example control
# file, its directories moved into a scratch node, runs from cron's bare
# environment (env -i PATH=/usr/bin:/bin) and applies a week's nodediff with
# the helpers named bare; make uninstall then removes every file and the
# directories the install made, and keeps a directory that was there.
. "$(dirname "$0")/lib.sh"

expected="bin/apply-nodediff
bin/vek
bin/vek-lzh-pack
share/doc/vek/README.md
share/doc/vek/apply-nodediff.md
share/doc/vek/examples/binkd-vek.cfg
share/doc/vek/examples/vek.cron
share/doc/vek/examples/vek.ctl
share/doc/vek/examples/vek.logrotate
share/doc/vek/examples/vek.path
share/doc/vek/examples/vek.service
share/doc/vek/examples/vek.timer
share/man/man1/apply-nodediff.1
share/man/man1/vek-lzh-pack.1
share/man/man1/vek.1
share/man/man5/vek.ctl.5"

# DESTDIR puts the PREFIX tree below it and nothing elsewhere.
install_tree "$work/stage" /usr
got=$(cd "$work/stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$(printf '%s\n' "$expected" | sed 's|^|usr/|')" ] || fail "DESTDIR tree differs: $got"

# A user's install without root, by make install; a directory of the tree
# that was there before stays after make uninstall.
prefix=$work/home/.local
mkdir -p "$prefix/share/man"
make -s -C "$src" install BUILD="$build" PREFIX="$prefix" >"$work/install.out" 2>&1 ||
  fail "make install: $(cat "$work/install.out")"
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed tree differs: $got"
for p in vek apply-nodediff vek-lzh-pack; do
  [ -x "$prefix/bin/$p" ] || fail "$p is not executable"
  expect_stripped "$prefix/bin/$p"
done

# The node as its first-time setup leaves it: last week's list active, an
# empty FILES.BBS; this week's diff has arrived in inbound.
node=$work/node
mkdir -p "$node/inb" "$node/files" "$node/nodelist" "$node/log" "$work/gen"
gen=$build/nodelist-gen
"$gen" list 2019 100 "$node/nodelist/NODELIST.100" >/dev/null
"$gen" list 2019 107 "$work/gen/expected.107" >/dev/null
"$gen" diff 2019 107 "$work/gen/NODEDIFF.107" >/dev/null
(cd "$work/gen" && zip -q -j "$node/inb/NODEDIFF.Z07" NODEDIFF.107)
: >"$node/files/FILES.BBS"

# The installed example, with the node's directories for Debian's.
ctl=$work/vek.ctl
sed -e "s|/var/spool/ftn/inb|$node/inb|g" -e "s|/srv/ftn/files/nodelist|$node/files|g" \
  -e "s|/var/lib/ftn/nodelist|$node/nodelist|g" -e "s|/var/log/ftn|$node/log|g" \
  "$prefix/share/doc/vek/examples/vek.ctl" >"$ctl"
left=$(grep -v '^;' "$ctl" | grep -E '/var/|/srv/' || true)
[ -z "$left" ] || fail "example paths left: $left"

status=0
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" "$prefix/bin/vek" "$ctl") \
  >"$work/console.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed vek exited $status: $(cat "$work/console.txt")"
cmp -s "$node/nodelist/NODELIST.107" "$work/gen/expected.107" ||
  fail "NODELIST.107 is not the week's list: $(ls -l "$node/nodelist"; cat "$work/console.txt")"
"$prefix/bin/apply-nodediff" --check "$node/nodelist/NODELIST.107" >/dev/null ||
  fail "NODELIST.107 fails its CRC"
[ -z "$(ls -A "$node/inb")" ] || fail "inbound is not empty: $(ls -A "$node/inb")"
[ -f "$node/files/NODELIST.Z07" ] || fail "NODELIST.Z07 was not packed: $(ls "$node/files")"
grep -q '^NODELIST.Z07 FidoNet Nodelist for day 107' "$node/files/FILES.BBS" ||
  fail "FILES.BBS has no entry for NODELIST.Z07: $(cat "$node/files/FILES.BBS")"
grep -q 'VEK Finished!' "$node/log/vek.log" || fail "the log does not end the run: $(cat "$node/log/vek.log")"

# make uninstall removes what the last install put in place.
make -s -C "$src" uninstall BUILD="$build" >"$work/uninstall.out" 2>&1 ||
  fail "make uninstall: $(cat "$work/uninstall.out")"
left=$(cd "$prefix" && find . -mindepth 1 | LC_ALL=C sort)
[ "$left" = "./share
./share/man" ] || fail "make uninstall left: $left"
pass
