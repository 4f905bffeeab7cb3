#!/bin/sh
# The systemd examples pass systemd-analyze verify without a word, with
# vek's own manual pages for their Documentation= lines; the service runs as
# binkd's ftn user with umask 0022 and no MemoryDenyWriteExecute (the JVM
# behind jlha needs writable executable memory).
. "$(dirname "$0")/lib.sh"

command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed"
mkdir -p "$work/units" "$work/man/man1" "$work/man/man5"
cp "$src/man/"*.1 "$work/man/man1/"
cp "$src/man/"*.5 "$work/man/man5/"
for u in vek.service vek.timer vek.path; do
  cp "$src/examples/$u" "$work/units/$u"
done
# The unit names the installed program; here the built one stands in.
sed -i "/^ExecStart=/s| /usr/bin/vek | $build/vek |" "$work/units/vek.service"
grep -q "^ExecStart=.* $build/vek /etc/vek/vek.ctl;" "$work/units/vek.service" ||
  fail "vek.service does not start /usr/bin/vek /etc/vek/vek.ctl"
out=$(cd "$work/units" && MANPATH="$work/man" systemd-analyze verify vek.service vek.timer vek.path 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"

svc=$src/examples/vek.service
for line in User=ftn Group=ftn UMask=0022 Type=oneshot ProtectSystem=strict NoNewPrivileges=yes \
  "ReadWritePaths=/var/spool/ftn/inb /srv/ftn/files/nodelist /var/lib/ftn/nodelist /var/log/ftn"; do
  grep -qx "$line" "$svc" || fail "vek.service lacks $line"
done
grep -q '^MemoryDenyWriteExecute' "$svc" && fail "vek.service denies the JVM writable executable memory"
# The directories it may write are the example control file's.
for kw in INBOUNDDIR DOWNLOADDIR NODELISTDIR; do
  dir=$(sed -n "s/^$kw \(.*\)\/\r\{0,1\}$/\1/p" "$src/examples/vek.ctl")
  [ -n "$dir" ] || fail "examples/vek.ctl has no $kw"
  grep -q "^ReadWritePaths=.*$dir\( \|$\)" "$svc" || fail "vek.service cannot write $kw $dir"
done
logdir=$(sed -n 's/^LOGFILE \(.*\)\/[^/]*$/\1/p' "$src/examples/vek.ctl")
grep -q "^ReadWritePaths=.*$logdir\( \|$\)" "$svc" || fail "vek.service cannot write the log in $logdir"
grep -qx 'PathChanged=/var/spool/ftn/inb' "$src/examples/vek.path" || fail "vek.path does not watch inbound"
# Many files of one call start the service many times: no limit may trip.
grep -qx 'StartLimitIntervalSec=0' "$svc" || fail "vek.service keeps the default start limit"
grep -qx 'TriggerLimitIntervalSec=0' "$src/examples/vek.path" || fail "vek.path keeps the default trigger limit"
grep -qx 'temp-inbound /var/spool/ftn/tmp' "$src/examples/binkd-vek.cfg" ||
  fail "binkd-vek.cfg gives binkd no temporary inbound"
pass
