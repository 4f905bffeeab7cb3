#!/bin/sh
# The Debian package that make deb makes (CPack, from this build): its
# control fields, its files under /usr, and the programs and manual pages
# run from the unpacked tree.
. "$(dirname "$0")/lib.sh"

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
command -v cpack >/dev/null || skip "cpack is not installed"
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.out" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.out")"
deb=$(ls "$work/pkg/"*.deb 2>/dev/null)
[ -n "$deb" ] && [ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] || fail "expected one .deb: $deb"
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vek_1.11_$arch.deb" ] || fail "package file named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vek ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.11 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
case $(field Description) in "nodelist maintenance for FidoNet-style nodes"*) ;;
  *) fail "Description: $(field Description)" ;; esac
depends=$(field Depends)
for pkg in zip unzip arc lhasa jlha-utils libc6; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" ||
    fail "Depends lacks $pkg: $depends"
done

# Everything lies under /usr.
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/vek bin/apply-nodediff bin/vek-lzh-pack share/man/man1/vek.1 share/man/man5/vek.ctl.5 \
  share/man/man1/apply-nodediff.1 share/doc/vek/examples/vek.ctl share/doc/vek/examples/vek.service; do
  [ -f "$usr/$f" ] || fail "the package lacks /usr/$f"
done
for p in vek apply-nodediff vek-lzh-pack; do expect_stripped "$usr/bin/$p"; done

[ "$("$usr/bin/vek" --version)" = "VEK v1.11" ] || fail "vek --version: $("$usr/bin/vek" --version)"
"$usr/bin/vek" --help | grep -q '^Usage: vek' || fail "vek --help"
"$usr/bin/apply-nodediff" --help | grep -q '^Usage: apply-nodediff' || fail "apply-nodediff --help"
for page in vek vek.ctl apply-nodediff vek-lzh-pack; do
  if command -v man >/dev/null; then
    text=$(MANPATH="$usr/share/man" MANPAGER=cat MANWIDTH=80 man "$page" 2>&1) || fail "man $page: $text"
  else
    text=$(groff -man -Tascii -P-cbou "$usr"/share/man/man?/"$page".? 2>&1) || fail "groff $page: $text"
  fi
  case $text in *NAME*"$page"*) ;; *) fail "man $page shows: $text" ;; esac
done
pass
