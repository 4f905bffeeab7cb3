; VEK control file for a binkd node on Debian's layout: binkd's spool under
; /var/spool/ftn, a files area in /srv/ftn/files, VEK's own state and log in
; /var/lib/ftn and /var/log/ftn. Install it as /etc/vek/vek.ctl; vek.ctl(5)
; describes every keyword.
; One keyword per line, a blank, then the value. Lines beginning with ';' or
; a blank are ignored. Relative paths are taken from the directory VEK is
; started in; absolute ones are safer in a mailer event or cron job.

; Where the mailer puts received files (binkd's "inbound"), the public
; download area, and the active directory the mailer and tosser read their
; nodelist from. VEK unpacks a list only when one is there already: a new
; node gets its first NODELIST.ddd from "vek --init /etc/vek/vek.ctl" (vek(1),
; FIRST-TIME SETUP).
INBOUNDDIR /var/spool/ftn/inb/
DOWNLOADDIR /srv/ftn/files/nodelist/
NODELISTDIR /var/lib/ftn/nodelist/

; The log: DEBUG, VERBOSE, TERSE or NONE; DBRIDGE, BINK or FRONTDOOR lines.
LOGFILE /var/log/ftn/vek.log
LOGMODE TERSE
LOGSTYLE DBRIDGE

; One name group per network: list name, diff name and the FILES.BBS
; descriptions (~D becomes the day number).
LISTNAME NODELIST
DIFFNAME NODEDIFF
LISTDESC FidoNet Nodelist for day ~D
DIFFDESC FidoNet Nodediff for day ~D

; The steps that are off unless named here.
TOSSFILES
UPDATE_FILELIST
APPLYDIFF
APPLYCOMMAND apply-nodediff --quiet /var/lib/ftn/nodelist NODELIST NODEDIFF
;CONVERT
;SKIPTEST

; New FILES.BBS entries: TOP, SORT or BOTTOM.
FILELIST_ORDER SORT
; How many list and diff archives of each name the download area keeps.
MAXLISTS 4
MAXDIFFS 6
; What leaves the active directory after the run: ALL, DIFFS, LISTS or NONE.
CLEANUP ALL

; Archivers: Z (zip), A (arc) or L (lzh) is the preferred type. These are
; Debian's (packages zip, unzip, arc, lhasa, jlha-utils); vek-lzh-pack and
; apply-nodediff are installed beside vek, which finds them there.
ARCPREF Z
ZIP zip -j
UNZIP unzip -o -j
ZIPVIEW unzip -Z1
ARC arc aw
UNARC arc xwo
ARCVIEW arc ln
LZH vek-lzh-pack
UNLZH lhasa xfi
LZHVIEW lhasa l

; File requests by magic name (optional).
;MAGICDIR /srv/ftn/files/magic/
;MAGICLIST /var/lib/ftn/magic.lst
