# shellcheck shell=bash
# Sourced by the scripts that run apt-get: apt_get_waiting, an apt-get that
# waits for the package database's locks instead of failing.
#
# A fresh machine's unattended upgrades hold those locks in its first
# minutes. apt waits for dpkg's lock itself (DPkg::Lock::Timeout), but
# "apt-get update" refuses at once when the package lists' lock is taken, so
# a refused attempt is tried again until the same ten minutes are over.
# Either wait is said once, in one line, through the caller's `say`.
#
#   apt_get_waiting LOG ARGS...   apt-get ARGS with its output appended to
#                                 LOG; returns apt-get's status

readonly APT_LOCK_WAIT=600

apt_get_waiting() {
  local log=$1; shift
  local attempt=$log.attempt deadline=$((SECONDS + APT_LOCK_WAIT)) said=0 pid rc
  while :; do
    printf '+ apt-get %s\n' "$*" >>"$log"
    # Made before apt-get starts, so the first look below finds it.
    : >"$attempt"
    apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT "$@" >"$attempt" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      if ((!said)) && grep -q 'Waiting for cache lock' "$attempt"; then
        say "un autre apt-get tient le verrou des paquets Debian : attente (10 min au plus)"
        said=1
      fi
      sleep 1
    done
    rc=0
    wait "$pid" || rc=$?
    cat "$attempt" >>"$log"
    if ((rc != 0)) && grep -q 'Could not get lock' "$attempt" && ((SECONDS < deadline)); then
      if ((!said)); then
        say "un autre apt-get tient le verrou des paquets Debian : attente (10 min au plus)"
        said=1
      fi
      sleep 5
      continue
    fi
    rm -f "$attempt"
    return "$rc"
  done
}
