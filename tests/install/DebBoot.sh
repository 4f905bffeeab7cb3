#!/bin/sh
# The package of Install.DebPackage as a sysop meets it: installed with
# dpkg -i in a Debian tree booted by systemd-nspawn (real systemd, no
# network but loopback), set up with vek --init, run by its timer and by its
# path unit under a real binkd call delivering many files, and purged.
# boot/inside.sh does the work in the container and tells each step's time.
# The tree is made once by debootstrap and kept (VEK_ROOTFS_CACHE, default
# /var/cache/vek-tests); each boot runs on a throwaway overlay of it. The
# lists are generated for today's days, so no clock is fixed in there.
. "$(dirname "$0")/lib.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root: systemd-nspawn boots a container"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed (systemd-container)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
arch=$(dpkg --print-architecture)
deb=$build/deb-test/vek_1.11_$arch.deb
[ -f "$deb" ] || skip "no package from Install.DebPackage in $build/deb-test"
[ -x "$build/nodelist-gen" ] || fail "no nodelist-gen in $build"

# The Debian tree, made once: the package's dependencies, systemd, binkd's
# package in the tree's own archive cache (installed in the container after
# vek, so that vek makes the ftn user), and no ftn user yet.
cache=${VEK_ROOTFS_CACHE:-/var/cache/vek-tests}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=${VEK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
tree=$cache/$suite-$arch-1
mkdir -p "$cache"
(
  flock 9
  [ -f "$tree/.made" ] && exit 0
  rm -rf "$tree.new"
  debootstrap --variant=minbase --arch="$arch" \
    --include=systemd,systemd-sysv,dbus,cron,logrotate,adduser,zip,unzip,arc,lhasa,jlha-utils,default-jre-headless,binkd \
    "$suite" "$tree.new" "$mirror" >"$cache/debootstrap.log" 2>&1 || exit 3
  chroot "$tree.new" sh -c 'dpkg --purge binkd && deluser --quiet ftn && rm -rf /var/spool/ftn' \
    >>"$cache/debootstrap.log" 2>&1 || exit 4
  ls "$tree.new"/var/cache/apt/archives/binkd_*.deb >/dev/null 2>&1 || exit 4
  touch "$tree.new/.made"
  rm -rf "$tree"
  mv "$tree.new" "$tree"
) 9>"$cache/lock"
case $? in
  0) ;;
  3) skip "cannot make a Debian tree with debootstrap: $(tail -1 "$cache/debootstrap.log")" ;;
  *) fail "preparing the Debian tree: $(tail -5 "$cache/debootstrap.log")" ;;
esac

# What the container gets: the package, the lists of today's days, the
# script and its unit.
pkg=$work/pkg
mkdir -p "$pkg" "$work/out" "$work/gen"
cp "$deb" "$pkg/vek.deb"
cp "$(dirname "$0")/boot/inside.sh" "$pkg/inside.sh"
gen() { # what date name archive
  y=$(date -d "$2" +%Y)
  d=$(date -d "$2" +%j)
  "$build/nodelist-gen" "$1" "$y" "$d" "$work/gen/$3.$d" >/dev/null || fail "nodelist-gen $1 $y $d"
  (cd "$work/gen" && zip -q -j "$pkg/$3.$4$(printf '%s' "$d" | cut -c2-3)" "$3.$d") || fail "zip $3.$d"
  echo "$d"
}
first=$(gen list "7 days ago" NODELIST Z) || exit 1
today=$(gen diff "today" NODEDIFF Z) || exit 1
ahead=$(gen diff "7 days" NODEDIFF Z) || exit 1
"$build/nodelist-gen" list "$(date -d "7 days" +%Y)" "$ahead" "$pkg/expected.ahead" >/dev/null
printf 'FIRST=%s\nTODAY=%s\nAHEAD=%s\n' "$first" "$today" "$ahead" >"$pkg/days"
"$build/nodelist-gen" list "$(date +%Y)" "$today" "$pkg/expected.today" >/dev/null
cat >"$pkg/vek-boot-test.service" <<'UNIT'
[Unit]
Description=VEK package test
After=multi-user.target
SuccessAction=poweroff-force
FailureAction=poweroff-force
[Service]
Type=oneshot
ExecStart=/bin/sh /pkg/inside.sh
TimeoutStartSec=420
UNIT

start=$(date +%s)
status=0
timeout 480 systemd-nspawn --quiet --register=no --keep-unit --private-network \
  --volatile=overlay -D "$tree" --machine="vek-test-$$" \
  --bind-ro="$pkg:/pkg" --bind="$work/out:/out" \
  --bind-ro="$pkg/vek-boot-test.service:/etc/systemd/system/vek-boot-test.service" \
  --boot -- systemd.wants=vek-boot-test.service >"$work/console.txt" 2>&1 || status=$?
took=$(($(date +%s) - start))
cp "$work/out/vek-journal.txt" "$build/deb-test/boot-journal.txt" 2>/dev/null || true
if [ ! -f "$work/out/steps" ]; then
  [ "$status" -eq 124 ] && fail "the container did not finish in 480 s: $(tail -20 "$work/console.txt")"
  skip "systemd-nspawn could not boot the tree (exit $status): $(tail -5 "$work/console.txt")"
fi
echo "boot, test and power-off took ${took}s; the steps (seconds since the boot test began):"
cat "$work/out/steps"
result=$(cat "$work/out/result" 2>/dev/null || echo "FAIL: no result (the test was cut off)")
[ "$result" = ok ] || fail "${result#FAIL: }
$(cat "$work/out/detail" 2>/dev/null)"
pass
