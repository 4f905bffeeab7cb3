#!/bin/sh
# make demo: one week in the life of a node. Lays out a fresh node under
# BUILD/demo holding last week's nodelist, puts this week's nodediff (packed
# with ARC) into the inbound directory, runs vek once, and shows what it did.
# Usage: scripts/demo.sh [BUILD]   (BUILD defaults to build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
  /*) bin=$build ;;
  *) bin=$root/$build ;;
esac
demo=$bin/demo

for prog in vek apply-nodediff nodelist-gen vek-lzh-pack; do
  if [ ! -x "$bin/$prog" ]; then
    echo "demo: $bin/$prog is missing; run make first" >&2
    exit 1
  fi
done
# vek-lzh-pack (the LZH pack command) and apply-nodediff are named bare in
# the control file: vek finds them beside itself, whatever the PATH.

# This week's diff is today's edition; the list it applies to is a week old,
# the one before that two weeks. VEK_DEMO_DAY="YEAR DAY" picks another day
# number for the editions (the files keep dates around today).
set -- ${VEK_DEMO_DAY:-$(date '+%Y %-j')}
# Leading zeros ("2025 008") must not read as octal.
year2=$1 day2=$(echo "$2" | sed 's/^0*//')
day2=${day2:-0}
back_a_week() { # YEAR DAY -> YEAR DAY seven days earlier
  y=$1
  d=$(($2 - 7))
  if [ "$d" -lt 1 ]; then
    y=$((y - 1))
    d=$((d + $(date -d "$y-12-31" +%-j)))
  fi
  echo "$y $d"
}
set -- $(back_a_week "$year2" "$day2")
year1=$1 day1=$2
set -- $(back_a_week "$year1" "$day1")
year0=$1 day0=$2
ddd() { printf '%03d' "$1"; }
dd() { printf '%02d' $(($1 % 100)); }

rm -rf "$demo"
mkdir -p "$demo/inbound" "$demo/files" "$demo/nodelist" "$demo/magic" "$demo/work"
cd "$demo"

# The download directory: two weeks of list archives with their entries.
gen=$bin/nodelist-gen
"$gen" list "$year0" "$day0" "work/NODELIST.$(ddd "$day0")"
"$gen" list "$year1" "$day1" "work/NODELIST.$(ddd "$day1")"
(cd work && zip -q -j "../files/NODELIST.Z$(dd "$day0")" "NODELIST.$(ddd "$day0")" &&
  zip -q -j "../files/NODELIST.Z$(dd "$day1")" "NODELIST.$(ddd "$day1")")
touch -d '14 days ago' "files/NODELIST.Z$(dd "$day0")"
touch -d '7 days ago' "files/NODELIST.Z$(dd "$day1")"
printf 'DemoBBS, the demo board of VEK.\r\n' >files/README.TXT
printf '%s\r\n' \
  '-------------------------------------------------------------' \
  ' DemoBBS file area 1: nodelists and nodediffs' \
  '-------------------------------------------------------------' \
  "NODELIST.Z$(dd "$day0") Nodelist for day $day0" \
  "NODELIST.Z$(dd "$day1") Nodelist for day $day1" \
  'README.TXT   About this board' >files/FILES.BBS

# The active directory holds last week's list; the magic names point at it.
mv "work/NODELIST.$(ddd "$day1")" nodelist/
touch -d '7 days ago' "nodelist/NODELIST.$(ddd "$day1")"
cp -p "files/NODELIST.Z$(dd "$day1")" magic/
printf '%s\r\n' \
  '; File-request magic names of DemoBBS' \
  "ABOUT $demo/files/README.TXT" \
  "NODELIST $demo/files/NODELIST.Z$(dd "$day1")" >magicnames

# This week's nodediff has just arrived, packed with ARC.
"$gen" diff "$year2" "$day2" "work/NODEDIFF.$(ddd "$day2")"
(cd work && arc aw "../inbound/NODEDIFF.A$(dd "$day2")" "NODEDIFF.$(ddd "$day2")" >/dev/null)
rm -f work/*

# The command runs through sh: paths are quoted, whatever the clone's path holds.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
apply="$(quote "$bin/apply-nodediff") $(quote "$demo/nodelist/") NODELIST NODEDIFF"
# The control file holds at most 119 characters of command. The command runs
# in the active directory, where the diff was just unpacked.
[ ${#apply} -le 119 ] || apply="apply-nodediff $(quote "$demo/nodelist/") NODELIST NODEDIFF"
[ ${#apply} -le 119 ] || apply="apply-nodediff . NODELIST NODEDIFF"
# Directories relative to the demo node, where vek starts: a deep clone's
# absolute paths could pass the directory fields' 78 characters.
cat >vek.ctl <<EOF
; VEK demo node
INBOUNDDIR inbound
DOWNLOADDIR files
NODELISTDIR nodelist
MAGICDIR magic
MAGICLIST magicnames
LOGFILE vek.log
LOGMODE VERBOSE
LISTNAME NODELIST
DIFFNAME NODEDIFF
LISTDESC Nodelist for day ~D
DIFFDESC Nodediff for day ~D
TOSSFILES
UPDATE_FILELIST
CONVERT
ARCPREF Z
APPLYDIFF
APPLYCOMMAND $apply
MAXLISTS 2
MAXDIFFS 1
CLEANUP ALL
ZIP zip -j
UNZIP unzip -o -j
ZIPVIEW unzip -Z1
ARC arc aw
UNARC arc xwo
ARCVIEW arc ln
LZH vek-lzh-pack
UNLZH lhasa xfi
LZHVIEW lhasa l
EOF
sed -i 's/$/\r/' vek.ctl
rmdir work

show_tree() {
  for dir in inbound files nodelist magic; do
    echo "  $dir/"
    (cd "$dir" && ls -l --time-style=+%Y-%m-%d . | awk 'NR > 1 { printf "      %-14s %8s  %s\n", $7, $5, $6 }')
  done
}
heading() { printf '\n=== %s\n' "$1"; }

echo "VEK demo: a node at $demo"
echo "Last week's nodelist is day $day1 of $year1; this week's nodediff, day $day2, has arrived."
heading "Before the run"
show_tree

heading "vek vek.ctl (console)"
status=0
"$bin/vek" vek.ctl >console.txt 2>&1 || status=$?
cat console.txt
rm console.txt
if [ "$status" -ne 0 ]; then
  echo "demo: vek ended with exit code $status" >&2
  exit 1
fi

heading "After the run"
show_tree
heading "files/FILES.BBS"
tr -d '\r' <files/FILES.BBS
heading "magicnames (MAGICLIST)"
tr -d '\r' <magicnames
heading "vek.log"
tr -d '\r' <vek.log

# The new list must be exactly this week's list, CRC and all.
new=nodelist/NODELIST.$(ddd "$day2")
"$gen" list "$year2" "$day2" expected.tmp
heading "Check"
if cmp -s "$new" expected.tmp && "$bin/apply-nodediff" --check "$new" >/dev/null; then
  echo "  $new is this week's nodelist, and its CRC is right."
else
  echo "  $new is not this week's nodelist" >&2
  rm -f expected.tmp
  exit 1
fi
rm -f expected.tmp
left=$(find . -name '*$$$')
if [ -n "$left" ]; then
  echo "demo: work files left behind: $left" >&2
  exit 1
fi
echo "  No work or capture file (*.\$\$\$) is left anywhere."
