#!/bin/sh
# Makes sure the Debian packages that building and testing VEK need are
# installed: installs the missing ones when run as root, otherwise prints the
# exact apt-get line to run and fails.
# Usage: scripts/ensure-deps.sh [extra-package ...]
set -eu

# The compiler, GoogleTest and the archivers; binkd for the end-to-end test
# with a real mailer, groff-base and mandoc for the manual page lint, dpkg-dev
# for the package's library dependencies, locales for the sources of a locale
# that a test makes.
need="g++ cmake make libgtest-dev libgmock-dev zip unzip arc lhasa jlha-utils default-jre-headless
  binkd groff-base mandoc dpkg-dev locales $*"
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
  echo "Missing packages:$missing" >&2
  echo "Run: sudo apt-get install$missing" >&2
  exit 1
fi
