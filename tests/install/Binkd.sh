#!/bin/sh
# A real mailer end to end: two binkd on the loopback interface, a hub and a
# node. The hub sends the real FidoNet list of December 27, 1996 in week 1
# and its nodediff in week 2; after each poll the node runs the installed
# vek with the installed example control file (its directories moved into
# the node) from cron's bare environment. Week 1 shows the first-time setup
# (vek --init makes FILES.BBS and takes the first list from the archive in
# inbound, as the README says); after week 2 the active list is the real list
# of January 3, 1997 with its CRC, FILES.BBS and the magic list name the new
# archives, inbound is empty, and the node's nodelist compiler (Debian's
# crashmail) finds the entry of 1:1/120 that changed that week. VEK's clock is fixed by libfaketime to the morning after
# each edition, for the day numbers only: with NO_FAKE_STAT the file dates are
# the kernel's, judged against the file system's now as on a real node, and
# with FAKE_UTIME=0 a date set to "now" is the kernel's now too, not the
# faked one (checked below on the files VEK writes).
. "$(dirname "$0")/lib.sh"

binkd=$(command -v binkd || true)
[ -n "$binkd" ] || [ ! -x /usr/sbin/binkd ] || binkd=/usr/sbin/binkd
[ -n "$binkd" ] || skip "binkd is not installed (scripts/ensure-deps.sh installs Debian's binkd)"
data=$src/../shared/data/fidonet-1997
[ -f "$data/nodelist.362" ] || skip "no real nodelist data in $data (it lies beside the project in CI)"
faketime_lib=""
for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$lib" ] && faketime_lib=$lib && break
done
[ -n "$faketime_lib" ] || fail "libfaketime is not installed (scripts/ensure-deps.sh installs faketime)"

prefix=$work/usr
install_tree "" "$prefix"
hub=$work/hub
node=$work/node
mkdir -p "$hub/inb" "$hub/inb-unsecure" "$hub/outb" "$hub/box" "$node/inb" "$node/inb-unsecure" "$node/outb" \
  "$node/files" "$node/nodelist" "$node/log" "$work/home" "$work/pack"

# binkd for the hub, listening on a free loopback port; the node polls it.
# Any failure to listen is retried on another port.
hub_pid=""
stop_hub() {
  if [ -n "$hub_pid" ]; then
    kill "$hub_pid" 2>/dev/null || true
    wait "$hub_pid" 2>/dev/null || true
    hub_pid=""
  fi
}
trap 'stop_hub; cleanup' EXIT
mailer_cfg() { # dir address port
  cat <<CFG
domain fidonet $1/outb 2
address $2@fidonet
sysname "VEK test $2"
sysop "Sysop"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $3
pid-file $1/binkd.pid
log $1/binkd.log
loglevel 4
conlog 0
inbound $1/inb
inbound-nonsecure $1/inb-unsecure
CFG
}
tries=0
while :; do
  tries=$((tries + 1))
  [ "$tries" -le 5 ] || fail "the hub's binkd did not listen: $(cat "$hub/binkd.log")"
  port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
  { mailer_cfg "$hub" 2:5020/1 "$port"
    echo "node 2:5020/2@fidonet - secret - $hub/box"; } >"$hub/binkd.cfg"
  : >"$hub/binkd.log"
  "$binkd" -s "$hub/binkd.cfg" >"$hub/console.txt" 2>&1 &
  hub_pid=$!
  i=0
  while [ $i -lt 50 ] && ! grep -q "listen on \*:$port" "$hub/binkd.log"; do
    kill -0 "$hub_pid" 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
  done
  grep -q "listen on \*:$port" "$hub/binkd.log" && break
  stop_hub
done
{ mailer_cfg "$node" 2:5020/2 1
  echo "node 2:5020/1@fidonet 127.0.0.1:$port secret"; } >"$node/binkd.cfg"

poll() {
  "$binkd" -p -P 2:5020/1 "$node/binkd.cfg" >"$node/poll.txt" 2>&1 ||
    fail "the node's poll failed: $(cat "$node/poll.txt" "$node/binkd.log")"
}

# The installed example with the node's directories, the magic names on.
ctl=$work/vek.ctl
sed -e "s|/var/spool/ftn/inb|$node/inb|g" -e "s|/srv/ftn/files/nodelist|$node/files|g" \
  -e "s|/var/lib/ftn/nodelist|$node/nodelist|g" -e "s|/var/log/ftn|$node/log|g" \
  -e "s|^;MAGICDIR .*|MAGICDIR $node/magic/|" -e "s|^;MAGICLIST .*|MAGICLIST $node/magic.lst|" \
  "$prefix/share/doc/vek/examples/vek.ctl" >"$ctl"
grep -q "^MAGICLIST $node/magic.lst" "$ctl" || fail "the example has no MAGICLIST line to turn on"
mkdir -p "$node/magic"
# VEK as the node runs it: cron's bare environment, the clock at $1.
vek_at() { # clock args...
  clock=$1
  shift
  # A sanitizer build's runtime accepts libfaketime loaded before it.
  (cd "$node" && env -i PATH=/usr/bin:/bin HOME="$work/home" LD_PRELOAD="$faketime_lib" \
    FAKETIME="@$clock" NO_FAKE_STAT=1 FAKE_UTIME=0 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$prefix/bin/vek" "$@")
}
run_vek() { # week clock tossed-archive
  status=0
  rm -f "$work/before"
  : >"$work/before"
  vek_at "$2" "$ctl" >"$work/vek-$1.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "week $1: vek exited $status: $(cat "$work/vek-$1.txt")"
  # What VEK wrote, and the archive it tossed (dated now as it was moved),
  # carry the kernel's date, not the faked clock's: not older than a file the
  # kernel dated just before the run.
  for f in FILES.BBS "$3"; do
    [ -n "$(find "$node/files/$f" -newer "$work/before")" ] ||
      fail "week $1: $f is dated $(ls -l --time-style=full-iso "$node/files/$f")"
  done
}
# A file the hub offers: FILE packed as NAME into ARCHIVE in its box, dated.
offer() { # file name archive date
  cp "$1" "$work/pack/$2"
  touch -d "$4" "$work/pack/$2"
  (cd "$work/pack" && zip -q -j "$hub/box/$3" "$2") || fail "zip $3"
  touch -d "$4" "$hub/box/$3"
  rm -f "$work/pack/$2"
}
expect_empty_inbound() { # week
  left=$(ls -A "$node/inb")
  [ -z "$left" ] || fail "week $1: inbound is not empty: $left"
}

# Week 1: the list arrives.
offer "$data/nodelist.362" NODELIST.362 NODELIST.Z62 "7 days ago"
poll
[ -f "$node/inb/NODELIST.Z62" ] || fail "binkd delivered no NODELIST.Z62: $(cat "$node/binkd.log")"
[ -z "$(ls -A "$hub/box")" ] || fail "the hub's box still holds $(ls -A "$hub/box")"
# First-time setup: one command makes FILES.BBS and the magic list and puts
# the first list into the active directory from the archive in inbound.
status=0
vek_at "1996-12-28 04:00:00" --init "$ctl" >"$work/init.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "vek --init exited $status: $(cat "$work/init.txt")"
[ "$(ls -A "$node/nodelist")" = NODELIST.362 ] ||
  fail "vek --init left the active directory with $(ls -A "$node/nodelist"): $(cat "$work/init.txt")"
cmp -s "$node/nodelist/NODELIST.362" "$data/nodelist.362" || fail "the first list is not the archive's"
[ -f "$node/files/FILES.BBS" ] && [ -f "$node/magic.lst" ] ||
  fail "vek --init made no FILES.BBS or magic list: $(cat "$work/init.txt")"
[ -f "$node/inb/NODELIST.Z62" ] || fail "vek --init moved the archive out of inbound"
run_vek 1 "1996-12-28 04:30:00" NODELIST.Z62
expect_empty_inbound 1
[ -f "$node/files/NODELIST.Z62" ] || fail "week 1: NODELIST.Z62 not in the files area: $(ls "$node/files")"
grep -q '^NODELIST.Z62 FidoNet Nodelist for day 362' "$node/files/FILES.BBS" ||
  fail "week 1: FILES.BBS: $(cat "$node/files/FILES.BBS")"
[ "$(ls -A "$node/nodelist")" = NODELIST.362 ] || fail "week 1: the active directory holds $(ls -A "$node/nodelist")"

# Week 2: the nodediff arrives.
offer "$data/nodediff.003" NODEDIFF.003 NODEDIFF.Z03 "now"
poll
[ -f "$node/inb/NODEDIFF.Z03" ] || fail "binkd delivered no NODEDIFF.Z03: $(cat "$node/binkd.log")"
run_vek 2 "1997-01-04 04:30:00" NODEDIFF.Z03
expect_empty_inbound 2
[ "$(ls -A "$node/nodelist")" = NODELIST.003 ] ||
  fail "week 2: the active directory holds $(ls -A "$node/nodelist"): $(cat "$work/vek-2.txt")"
# The stored result lost its CRs; the list carries CR LF and a final EOF.
sed '$!s/$/\r/' "$data/nodelist.003" >"$work/expected.003"
cmp "$node/nodelist/NODELIST.003" "$work/expected.003" || fail "week 2: NODELIST.003 is not the stored list"
check=$("$prefix/bin/apply-nodediff" --check "$node/nodelist/NODELIST.003") ||
  fail "week 2: NODELIST.003 fails its CRC: $check"
case $check in *"CRC 02616 OK"*) ;; *) fail "week 2: $check" ;; esac
for arc in NODELIST.Z62 NODELIST.Z03 NODEDIFF.Z03; do
  [ -f "$node/files/$arc" ] || fail "week 2: no $arc in the files area: $(ls "$node/files")"
done
for entry in "NODELIST.Z03 FidoNet Nodelist for day 3" "NODEDIFF.Z03 FidoNet Nodediff for day 3"; do
  tr -d '\r' <"$node/files/FILES.BBS" | grep -qx "$entry" ||
    fail "week 2: FILES.BBS lacks '$entry': $(cat "$node/files/FILES.BBS")"
done
magic=$(tr -d '\r' <"$node/magic.lst")
for line in "NODELIST $node/files/NODELIST.Z03" "NODEDIFF $node/files/NODEDIFF.Z03"; do
  printf '%s\n' "$magic" | grep -qx "$line" || fail "week 2: the magic list lacks '$line': $magic"
done
cmp -s "$node/magic/NODELIST.Z03" "$node/files/NODELIST.Z03" || fail "week 2: no magic copy of NODELIST.Z03"
left=$(find "$node" -name '*$$$')
[ -z "$left" ] || fail "work files left: $left"
stop_hub

# The node's nodelist compiler reads what VEK keeps: crashlist over the active
# directory, then the entry of 1:1/120, which moved from Tulsa to Sanford
# between day 362 and day 003.
command -v crashlist >/dev/null && command -v crashgetnode >/dev/null ||
  skip "the node ran its week; crashmail is not installed (scripts/ensure-deps.sh installs it)"
printf 'NODELIST\n' >"$node/nodelist/cmnodelist.prefs"
out=$(crashlist "$node/nodelist" 2>&1) || fail "crashlist: $out"
entry=$(crashgetnode 1:1/120 "$node/nodelist" 2>&1) || fail "crashgetnode: $entry"
printf '%s\n' "$entry" | grep -qx 'Location: Sanford_NC' || fail "crashgetnode 1:1/120: $entry"
pass
