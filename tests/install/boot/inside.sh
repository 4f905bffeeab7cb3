#!/bin/sh
# Runs in the booted container of Install.DebBoot, as a boot unit: installs
# /pkg/vek.deb as a sysop would, sets the node up, lets the timer and the
# path unit run VEK (the path unit under a binkd call of many files, and
# with a file arriving during a run), purges the package and checks what is
# left. Writes each step's time to /out/steps and "ok" or the failure to
# /out/result.
set -u
. /pkg/days
t0=$(date +%s.%N)
step() { echo "$(awk "BEGIN { printf \"%6.1f s\", $(date +%s.%N) - $t0 }") $*" >>/out/steps; }
fail() {
  echo "FAIL: $*" >/out/result
  {
    echo "== systemctl status"
    systemctl status --no-pager vek.service vek.path vek.timer 2>&1
    echo "== journal"
    journalctl -b --no-pager -n 200 2>&1
    echo "== vek.log"
    cat /var/log/ftn/vek.log 2>&1
  } >/out/detail
  exit 0
}
owner() { stat -c %U:%G "$1"; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  n=$(($1 * 10))
  shift
  while [ "$n" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    n=$((n - 1))
  done
  return 1
}
service_idle() {
  [ "$(systemctl show -P ActiveState vek.service)" = inactive ] ||
    [ "$(systemctl show -P ActiveState vek.service)" = failed ]
}
runs() { journalctl -b -u vek.service -o cat | grep -c '^Starting '; }
inb=/var/spool/ftn/inb
files=/srv/ftn/files/nodelist
active=/var/lib/ftn/nodelist
digits() { printf '%s' "$1" | cut -c2-3; }
step "booted"

# 1. The package, on a system without the ftn user.
getent passwd ftn >/dev/null && fail "the tree has an ftn user before the install"
dpkg -i /pkg/vek.deb >/out/dpkg-i.txt 2>&1 || fail "dpkg -i: $(cat /out/dpkg-i.txt)"
step "dpkg -i vek.deb"
[ "$(getent passwd ftn | cut -d: -f3,4,6)" = "64000:64000:/var/spool/ftn" ] ||
  fail "ftn user: $(getent passwd ftn)"
[ "$(getent group ftn | cut -d: -f3)" = 64000 ] || fail "ftn group: $(getent group ftn)"
for d in $inb /var/spool/ftn/tmp $files $active /var/log/ftn; do
  [ "$(owner $d)" = ftn:ftn ] || fail "$d is $(owner $d 2>&1)"
done
for u in vek.timer vek.path; do
  [ "$(systemctl is-enabled $u)" = disabled ] || fail "$u is $(systemctl is-enabled $u) after the install"
  [ "$(systemctl is-active $u)" = inactive ] || fail "$u is $(systemctl is-active $u) after the install"
done
grep -q '^#.*/usr/bin/vek -q /etc/vek/vek.ctl' /etc/cron.d/vek || fail "cron line: $(cat /etc/cron.d/vek)"
logrotate -d /etc/logrotate.d/vek >/out/logrotate.txt 2>&1 || fail "logrotate -d: $(cat /out/logrotate.txt)"
grep -qi 'error' /out/logrotate.txt && fail "logrotate -d: $(cat /out/logrotate.txt)"
# binkd's package after it: it finds the ftn user and keeps it.
dpkg -i /var/cache/apt/archives/binkd_*.deb >/out/binkd-i.txt 2>&1 || fail "dpkg -i binkd: $(cat /out/binkd-i.txt)"
systemctl stop binkd.service 2>/dev/null
[ "$(getent passwd ftn | cut -d: -f3)" = 64000 ] || fail "binkd changed ftn: $(getent passwd ftn)"
step "dpkg -i binkd (its own service stopped)"

# 2. First-time setup as the README has it: the first list archive in
# inbound (as the mailer left it), then vek --init as root.
cp /pkg/NODELIST.Z$(digits "$FIRST") $inb/
chown ftn:ftn $inb/NODELIST.Z$(digits "$FIRST")
vek --init /etc/vek/vek.ctl >/out/init.txt 2>&1 || fail "vek --init: $(cat /out/init.txt)"
step "vek --init /etc/vek/vek.ctl"
[ "$(owner $active/NODELIST.$FIRST)" = ftn:ftn ] || fail "first list: $(ls -l $active)"
[ "$(owner $files/FILES.BBS)" = ftn:ftn ] || fail "FILES.BBS: $(ls -l $files)"
[ ! -e /var/log/ftn/vek.log ] || [ "$(owner /var/log/ftn/vek.log)" = ftn:ftn ] || fail "log: $(ls -l /var/log/ftn)"
runuser -u ftn -- vek --check /etc/vek/vek.ctl >/out/check.txt 2>&1 || fail "vek --check: $(cat /out/check.txt)"
step "vek --check as ftn"

# 3. The timer runs the service (made to fire a second after it starts).
mkdir -p /run/systemd/system/vek.timer.d
printf "[Timer]\nOnActiveSec=1s\nRandomizedDelaySec=0\n" >/run/systemd/system/vek.timer.d/soon.conf
systemctl daemon-reload
systemctl enable --now vek.timer vek.path >/out/enable.txt 2>&1 || fail "enable: $(cat /out/enable.txt)"
wait_for 120 sh -c '[ -f '$files/NODELIST.Z$(digits "$FIRST")' ] && [ "$(systemctl show -P ActiveState vek.service)" = inactive ]' ||
  fail "the timer's run did not toss the first list: $(ls $inb $files)"
[ "$(systemctl show -P Result vek.service)" = success ] || fail "the timer's run: $(systemctl show -P Result vek.service)"
step "the timer's run"

# 4. A binkd call delivering many files: the week's diff and 40 others. The
# node's binkd has the example's temporary inbound.
mkdir -p /tmp/hub/inb /tmp/hub/outb /tmp/hub/box /tmp/node-outb
chown ftn:ftn /tmp/node-outb
cfg() { # dir-outb address port inbound log
  cat <<CFG
domain fidonet $1 2
address $2@fidonet
sysname "VEK test $2"
sysop "Sysop"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $3
log $5
loglevel 4
conlog 0
CFG
}
{ cfg /tmp/hub/outb 2:5020/1 24555 x /tmp/hub/binkd.log
  echo "inbound /tmp/hub/inb"
  echo "inbound-nonsecure /tmp/hub/inb"
  echo "pid-file /tmp/hub/binkd.pid"
  echo "node 2:5020/2@fidonet - secret - /tmp/hub/box"; } >/tmp/hub/binkd.cfg
{ cfg /tmp/node-outb 2:5020/2 24556 x /tmp/node-outb/binkd.log
  grep -v '^#' /usr/share/doc/vek/examples/binkd-vek.cfg
  echo "node 2:5020/1@fidonet 127.0.0.1:24555 secret"; } >/tmp/node-binkd.cfg
cp /pkg/NODEDIFF.Z$(digits "$TODAY") /tmp/hub/box/
i=0
while [ $i -lt 40 ]; do
  head -c $((2000 + i * 300)) /dev/urandom >/tmp/hub/box/$(printf 'MAIL%04d.TXT' $i)
  i=$((i + 1))
done
binkd -s /tmp/hub/binkd.cfg >/tmp/hub/console.txt 2>&1 &
hub=$!
wait_for 10 grep -q 'listen on' /tmp/hub/binkd.log || fail "the hub's binkd: $(cat /tmp/hub/binkd.log)"
before=$(runs)
runuser -u ftn -- binkd -p -P 2:5020/1 /tmp/node-binkd.cfg >/tmp/node-poll.txt 2>&1 ||
  fail "the node's poll: $(cat /tmp/node-poll.txt /tmp/node-outb/binkd.log)"
step "binkd call delivering 41 files"
[ -z "$(ls -A /tmp/hub/box)" ] || fail "the hub still offers $(ls /tmp/hub/box)"
wait_for 120 sh -c "[ -f $active/NODELIST.$TODAY ] && [ \"\$(systemctl show -P ActiveState vek.service)\" = inactive ]" ||
  fail "no NODELIST.$TODAY after the call: $(ls $active $inb)"
sleep 2
service_idle || wait_for 60 service_idle || fail "vek.service keeps running"
[ "$(systemctl show -P ActiveState vek.path)" = active ] ||
  fail "vek.path after the call: $(systemctl show -P ActiveState -P Result vek.path)"
[ "$(systemctl show -P Result vek.service)" = success ] || fail "vek.service: $(systemctl show -P Result vek.service)"
cmp -s $active/NODELIST.$TODAY /pkg/expected.today || fail "NODELIST.$TODAY is not the week's list"
apply-nodediff --check $active/NODELIST.$TODAY >/dev/null || fail "NODELIST.$TODAY fails its CRC"
[ -f $files/NODEDIFF.Z$(digits "$TODAY") ] || fail "the diff is not in the files area: $(ls $files)"
[ "$(ls $inb | grep -c '^MAIL')" = 40 ] || fail "the mail was not left in inbound: $(ls $inb)"
[ -z "$(ls -A /var/spool/ftn/tmp)" ] || fail "binkd left partial files: $(ls -A /var/spool/ftn/tmp)"
echo "vek.service runs for the call: $(($(runs) - before))" >>/out/steps
step "the path unit's runs after the call (node current)"

# Eight plain files half a second apart: the path unit stays up.
i=0
while [ $i -lt 8 ]; do
  echo x >/var/spool/ftn/tmp/EXTRA$i.TXT
  mv /var/spool/ftn/tmp/EXTRA$i.TXT $inb/
  sleep 0.5
  i=$((i + 1))
done
wait_for 60 service_idle || fail "vek.service keeps running after eight files"
[ "$(systemctl show -P ActiveState vek.path)" = active ] ||
  fail "vek.path after eight files: $(systemctl show -P ActiveState -P Result vek.path)"
step "eight files half a second apart"

# 5. A file that arrives while VEK runs gets a run after it: the next
# week's diff wakes the path unit, and the same archive arrives again while
# that run applies the first (after its toss: the diff command is made to
# take two seconds for this).
z=NODEDIFF.Z$(digits "$AHEAD")
cp /etc/vek/vek.ctl /tmp/vek.ctl.kept
sed -i 's|^APPLYCOMMAND |APPLYCOMMAND sleep 2; |' /etc/vek/vek.ctl
cp /pkg/$z /var/spool/ftn/tmp/first-$z
cp /pkg/$z /var/spool/ftn/tmp/$z
chown ftn:ftn /var/spool/ftn/tmp/first-$z /var/spool/ftn/tmp/$z
mv /var/spool/ftn/tmp/first-$z $inb/$z
sleeping() { grep -qx sleep /proc/[0-9]*/comm 2>/dev/null; }
wait_for 60 sleeping || fail "the path unit's run applied no diff: $(ls $inb $files)"
mv /var/spool/ftn/tmp/$z $inb/$z
during=no
[ "$(systemctl show -P ActiveState vek.service)" = activating ] && [ -e $inb/$z ] && during=yes
[ "$during" = yes ] || fail "the second archive did not arrive during the run"
wait_for 120 sh -c "[ ! -e $inb/$z ] && [ \"\$(systemctl show -P ActiveState vek.service)\" = inactive ]" ||
  fail "the archive that arrived during a run (during=$during) got no run: $(ls $inb)"
[ -f $active/NODELIST.$AHEAD ] || fail "no NODELIST.$AHEAD: $(ls $active)"
cmp -s $active/NODELIST.$AHEAD /pkg/expected.ahead || fail "NODELIST.$AHEAD is not the week's list"
[ "$(systemctl show -P Result vek.service)" = success ] || fail "vek.service: $(systemctl show -P Result vek.service)"
journalctl -b -o short-precise -u vek.service -u vek.path >/out/vek-journal.txt 2>&1
cp /tmp/vek.ctl.kept /etc/vek/vek.ctl
step "a file arriving during a run"

# 6. Purge: nothing of the package is left but the node's own files.
systemctl disable --now vek.timer vek.path >/dev/null 2>&1
rm -rf /run/systemd/system/vek.timer.d
dpkg --purge vek >/out/purge.txt 2>&1 || fail "dpkg --purge: $(cat /out/purge.txt)"
step "dpkg --purge vek"
for f in /etc/vek /etc/cron.d/vek /etc/logrotate.d/vek /lib/systemd/system/vek.service \
  /lib/systemd/system/vek.timer /lib/systemd/system/vek.path /var/log/ftn/vek.log /var/lib/vek \
  /usr/bin/vek /var/spool/ftn/tmp; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
left=$(find /etc/systemd /lib/systemd -name 'vek*' ! -name 'vek-boot-test.service' 2>/dev/null)
[ -z "$left" ] || fail "units left: $left"
[ -d /var/log/ftn ] && [ -n "$(ls -A /var/log/ftn)" ] && fail "/var/log/ftn: $(ls -A /var/log/ftn)"
[ ! -d /var/log/ftn ] || fail "the empty /var/log/ftn the package made is left"
# The node's own files stay: its lists, archives and FILES.BBS.
[ -f $active/NODELIST.$AHEAD ] && [ -f $files/FILES.BBS ] || fail "the node's files went: $(ls $active $files)"
step "checked what is left"
echo ok >/out/result
