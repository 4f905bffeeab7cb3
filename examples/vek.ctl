; VEK control file for a Linux node.
; One keyword per line, a blank, then the value. Lines beginning with ';' or
; a blank are ignored. Relative paths are taken from the directory VEK is
; started in; absolute ones are safer in a mailer event or cron job.

; Where the mailer puts received files, the public download area, and the
; directory the mailer reads its nodelist from.
INBOUNDDIR /var/spool/fido/inbound/
DOWNLOADDIR /srv/bbs/files/nodelist/
NODELISTDIR /var/lib/fido/nodelist/

; The log: DEBUG, VERBOSE, TERSE or NONE; DBRIDGE, BINK or FRONTDOOR lines.
LOGFILE /var/log/fido/vek.log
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
APPLYCOMMAND apply-nodediff --quiet /var/lib/fido/nodelist NODELIST NODEDIFF
;CONVERT
;SKIPTEST

; New FILES.BBS entries: TOP, SORT or BOTTOM.
FILELIST_ORDER SORT
; How many list and diff archives of each name the download area keeps.
MAXLISTS 4
MAXDIFFS 6
; What leaves the active directory after the run: ALL, DIFFS, LISTS or NONE.
CLEANUP ALL

; Archivers: Z (zip), A (arc) or L (lzh) is the preferred type.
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
;MAGICDIR /srv/bbs/magic/
;MAGICLIST /etc/binkd/magic.lst
