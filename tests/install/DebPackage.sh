#!/bin/sh
# The Debian package as make deb builds it (debhelper, dpkg-buildpackage):
# lintian --pedantic finds no error and no warning; its control fields,
# conffiles, hardening, compressed manual pages, machine-readable copyright
# and changelog; the cron line commented out with -q; the programs and pages
# of the unpacked tree work. The package stays in $build/deb-test for
# Install.DebBoot, which installs it in a booted container.
. "$(dirname "$0")/lib.sh"

command -v dpkg-buildpackage >/dev/null || skip "dpkg-buildpackage is not installed (dpkg-dev)"
command -v dh >/dev/null || skip "debhelper is not installed (scripts/ensure-deps.sh installs it)"
command -v lintian >/dev/null || skip "lintian is not installed (scripts/ensure-deps.sh installs it)"
out=$build/deb-test
rm -rf "$out"
before=$(cd "$src" && git status --porcelain --ignored 2>/dev/null | grep -v '^!! build' || true)
make -s -C "$src" deb DEB_BUILD="$out" >"$work/deb.out" 2>&1 || fail "make deb: $(tail -30 "$work/deb.out")"
arch=$(dpkg --print-architecture)
deb=$out/vek_1.11_$arch.deb
[ -f "$deb" ] || fail "make deb made no $deb: $(ls "$out")"
# The build happened in a copy: the source tree is as it was.
after=$(cd "$src" && git status --porcelain --ignored 2>/dev/null | grep -v '^!! build' || true)
[ "$before" = "$after" ] || fail "make deb changed the source tree: $after"

lintian --pedantic -I --show-overrides "$deb" >"$work/lintian.out" 2>&1 || true
grep -E '^(E|W): ' "$work/lintian.out" && fail "lintian --pedantic: $(cat "$work/lintian.out")"
grep -q 'internal error\|^Skipping\|No packages selected' "$work/lintian.out" &&
  fail "lintian did not check the package: $(cat "$work/lintian.out")"
cp "$work/lintian.out" "$out/lintian.out"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vek ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.11 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
case $(field Maintainer) in *@localhost* | "") fail "Maintainer: $(field Maintainer)" ;; esac
case $(field Description) in "nodelist maintenance for FidoNet-style nodes"*) ;;
  *) fail "Description: $(field Description)" ;; esac
depends=$(field Depends)
for pkg in adduser zip unzip arc lhasa jlha-utils libc6 libstdc++6; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" ||
    fail "Depends lacks $pkg: $depends"
done

dpkg-deb -e "$deb" "$work/control"
[ "$(LC_ALL=C sort "$work/control/conffiles")" = "/etc/cron.d/vek
/etc/logrotate.d/vek
/etc/vek/vek.ctl" ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "no $script"
done

dpkg-deb -x "$deb" "$work/root"
r=$work/root
for f in usr/bin/vek usr/bin/apply-nodediff usr/bin/vek-lzh-pack \
  usr/share/man/man1/vek.1.gz usr/share/man/man1/apply-nodediff.1.gz \
  usr/share/man/man1/vek-lzh-pack.1.gz usr/share/man/man5/vek.ctl.5.gz \
  usr/share/doc/vek/copyright usr/share/doc/vek/changelog.gz \
  usr/share/doc/vek/examples/vek.ctl usr/share/doc/vek/examples/binkd-vek.cfg \
  lib/systemd/system/vek.service lib/systemd/system/vek.timer lib/systemd/system/vek.path \
  etc/vek/vek.ctl etc/cron.d/vek etc/logrotate.d/vek; do
  [ -f "$r/$f" ] || fail "the package lacks /$f"
done
[ -z "$(find "$r" -name '*.[15]' -path '*/man/*')" ] || fail "uncompressed manual pages"
[ ! -e "$r/srv" ] || fail "the package ships files under /srv"
head -1 "$r/usr/share/doc/vek/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "debian/copyright is not machine-readable"
cmp -s "$r/etc/vek/vek.ctl" "$src/examples/vek.ctl" || fail "/etc/vek/vek.ctl is not the example"
# The cron line is off until the sysop enables it, and quiet but on trouble.
grep -v '^#' "$r/etc/cron.d/vek" | grep -q '/usr/bin/vek' && fail "the cron line is not commented out"
grep -Eq '^#[0-9].* ftn .*/usr/bin/vek -q /etc/vek/vek.ctl$' "$r/etc/cron.d/vek" ||
  fail "no commented cron line with -q: $(cat "$r/etc/cron.d/vek")"
for p in vek apply-nodediff vek-lzh-pack; do
  expect_stripped "$r/usr/bin/$p"
  # Hardened: position independent, relocations read-only and bound at once.
  readelf -h "$r/usr/bin/$p" | grep -q 'Type:.*DYN' || fail "$p is not position independent"
  readelf -d "$r/usr/bin/$p" | grep -q 'BIND_NOW' || fail "$p is not linked with -z now"
  readelf -lW "$r/usr/bin/$p" | grep -q GNU_RELRO || fail "$p has no RELRO"
done
readelf -sW --dyn-syms "$r/usr/bin/vek" | grep -q '__[a-z]*_chk' || fail "vek has no fortified calls"

[ "$("$r/usr/bin/vek" --version)" = "VEK v1.11" ] || fail "vek --version: $("$r/usr/bin/vek" --version)"
"$r/usr/bin/vek" --help | grep -q '^Usage: vek' || fail "vek --help"
"$r/usr/bin/apply-nodediff" --help | grep -q '^Usage: apply-nodediff' || fail "apply-nodediff --help"
for page in vek vek.ctl apply-nodediff vek-lzh-pack; do
  if command -v man >/dev/null; then
    text=$(MANPATH="$r/usr/share/man" MANPAGER=cat MANWIDTH=80 man "$page" 2>&1) || fail "man $page: $text"
  else
    text=$(zcat "$r"/usr/share/man/man?/"$page".?.gz | groff -man -Tascii -P-cbou 2>&1) || fail "groff $page: $text"
  fi
  case $text in *NAME*"$page"*) ;; *) fail "man $page shows: $text" ;; esac
done
pass
