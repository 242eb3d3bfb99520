#!/bin/sh
# A nightly export through fgac-expimp, ready for cron, for example:
#
#   30 2 * * *  /usr/local/bin/nightly-export.sh
#
# The password stays out of process lists: USERID is in the parameter file
# (readable by the job's user only, chmod 600), next to FILE, LOG and the
# other parameters of the export. The exit status is 0 only when this run's
# log exists and ends with the success line; otherwise the reason goes to
# standard error (cron mails it) and the exit status is 1 (2: bad settings).
set -u

# --- settings (each may also come from the environment) ----------------------
ORACLE_HOME=${ORACLE_HOME:-/opt/oracle/product/9.2.0}
NLS_LANG=${NLS_LANG:-AMERICAN_AMERICA.WE8ISO8859P1}
ODBCINI=${ODBCINI:-/etc/odbc.ini}
# cron's PATH is short: exp/imp and fgac-expimp must be found.
PATH=$ORACLE_HOME/bin:/usr/local/bin:$PATH
export ORACLE_HOME NLS_LANG ODBCINI PATH
DIRECTION=${DIRECTION:-EXP}
PARFILE=${PARFILE:-/etc/fgac/nightly.par}
LOG=${LOG:-/backup/nightly.log}  # the same file as the LOG in $PARFILE
TRANSCRIPT=${TRANSCRIPT:-/backup/nightly.transcript}
# ------------------------------------------------------------------------------

case $DIRECTION in
  EXP) success='Export terminated successfully without warnings.' ;;
  IMP) success='Import terminated successfully without warnings.' ;;
  *) echo "$0: DIRECTION must be EXP or IMP, not $DIRECTION" >&2; exit 2 ;;
esac

fail() {
  echo "$0: $1; see $TRANSCRIPT" >&2
  exit 1
}

# 1. The previous log goes first, so that a log found afterwards can only be
#    this run's (fgac-expimp never rewrites a log the utility left untouched,
#    and this check must not be fooled by one either).
rm -f -- "$LOG"
if [ -e "$LOG" ]; then
  echo "$0: cannot remove the previous log $LOG" >&2
  exit 2
fi

# 2. Standard input from /dev/null: a locked log is given up at once instead
#    of waiting for an answer nobody gives at night.
fgac-expimp "DIRECTION=$DIRECTION" "PARFILE=$PARFILE" </dev/null >"$TRANSCRIPT" 2>&1

# 3. The log must exist and its last line must be the success line. Lines end
#    in CR LF: the CR is stripped before the whole line is compared.
[ -f "$LOG" ] || fail "no log $LOG was written"
last=$(tail -n 1 -- "$LOG" | tr -d '\r')
[ "$last" = "$success" ] || fail "the log $LOG does not end with: $success"
exit 0
