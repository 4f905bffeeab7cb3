#!/bin/sh
# Makes sure the Debian packages that building and testing VEK need are
# installed: installs the missing ones when run as root, otherwise prints the
# exact apt-get line to run and fails.
# Usage: scripts/ensure-deps.sh [--demo|--deb] [extra-package ...]
#   --demo: only what the demo needs (the compiler, the libraries and the archivers).
#   --deb: only what make deb needs (the package's build dependencies).
set -eu

# The compiler, the libraries VEK builds with (nlohmann-json3-dev for the JSON
# of --status, zlib1g-dev for reading a log that logrotate compressed) and
# the archivers (with the Java runtime of jlha) for the demo.
demo="g++ cmake make nlohmann-json3-dev zlib1g-dev zip unzip arc lhasa jlha-utils default-jre-headless"
# For the tests besides: GoogleTest; binkd for the end-to-end test with a real
# mailer and faketime to fix its clock; groff-base and mandoc for the manual
# page lint, dpkg-dev for the package's library dependencies, locales for the
# sources of a locale that a test makes; debhelper to build the Debian package
# and lintian to check it, systemd-container and debootstrap to boot it in a
# container, crashmail for a nodelist compiler reading what VEK keeps, bindfs
# for an inbound directory seen through FUSE.
tests="libgtest-dev libgmock-dev binkd faketime groff-base mandoc dpkg-dev locales
  debhelper lintian systemd-container debootstrap crashmail bindfs"
if [ "${1:-}" = "--demo" ]; then
  shift
  need="$demo $*"
elif [ "${1:-}" = "--deb" ]; then
  shift
  need="g++ cmake make nlohmann-json3-dev zlib1g-dev dpkg-dev debhelper $*"
else
  need="$demo $tests $*"
fi
missing=""
for pkg in $need; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
# A headless JRE for jlha may come from another package than the default one.
case " $missing " in
  *" default-jre-headless "*)
    if command -v java >/dev/null 2>&1; then
      missing=$(echo "$missing" | sed 's/ default-jre-headless//')
    fi
    ;;
esac
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # Other package installs may hold the lock for a while.
  apt="apt-get -o DPkg::Lock::Timeout=900"
  if ! $apt install -y --no-install-recommends $missing; then
    $apt update
    $apt install -y --no-install-recommends $missing
  fi
else
  # A stock Debian system has no sudo: the line is for root then.
  if command -v sudo >/dev/null 2>&1; then
    as_root="sudo "
  else
    as_root=""
    echo "Installing them needs root (su -, then the line below)." >&2
  fi
  echo "Missing packages:$missing" >&2
  echo "Run: ${as_root}apt-get install$missing" >&2
  exit 1
fi
