#!/usr/bin/env bash
# Installs and starts the Firebird 3 server that the firebird package's tests
# talk to, listening on the loopback interface only (127.0.0.1:3050).
#
# Idempotent, non-interactive, run as root: installs Debian's
# firebird3.0-server and firebird3.0-utils when missing, keeps the server's
# RemoteBindAddress on 127.0.0.1, and starts the guardian (fbguard) as the
# firebird user, without systemd, unless something already answers on
# 127.0.0.1:3050. Prints one status line; on failure one error line on
# standard error and the tail of the log.
#
# The SYSDBA password is the one the package generates into
# /etc/firebird/3.0/SYSDBA.password; this script never prints it.
#
# Environment: KBVARNO_CACHE (default /var/cache/kbvarno) holds the log.
set -Eeuo pipefail

readonly HOST=127.0.0.1 PORT=3050
readonly CONF_DIR=/etc/firebird/3.0
readonly CONF=$CONF_DIR/firebird.conf
readonly RUN_DIR=/run/firebird3.0
readonly PID_FILE=$RUN_DIR/fbguard.pid
readonly PACKAGES=(firebird3.0-server firebird3.0-utils)

CACHE=${KBVARNO_CACHE:-/var/cache/kbvarno}
LOG=$CACHE/logs/firebird-server.log

die() {
  printf '[firebird] erreur : %s\n' "$*" >&2
  if [[ -s "$LOG" ]]; then
    printf '[firebird] fin du journal %s :\n' "$LOG" >&2
    tail -n 20 "$LOG" >&2
  fi
  exit 1
}
say() { printf '[firebird] %s\n' "$*"; }
# shellcheck source=scripts/apt_wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt_wait.sh"
trap 'die "échec ligne $LINENO : $BASH_COMMAND"' ERR

((EUID == 0)) || die "il faut être root"
mkdir -p "${LOG%/*}" || die "impossible de créer ${LOG%/*}"
: >"$LOG"

# True when something accepts TCP connections on the server's address.
listening() {
  timeout 2 bash -c "exec 3<>/dev/tcp/$HOST/$PORT" 2>/dev/null
}

# Runs a command with its output appended to the log.
logged() {
  printf '+ %s\n' "$*" >>"$LOG"
  "$@" >>"$LOG" 2>&1
}

install_packages() {
  local missing=() name
  for name in "${PACKAGES[@]}"; do
    if [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)" != ii* ]]; then
      missing+=("$name")
    fi
  done
  ((${#missing[@]} == 0)) && return 0
  export DEBIAN_FRONTEND=noninteractive
  # The packages' scripts try to start the service; without an init system
  # that step fails harmlessly and the server is started below instead.
  apt_get_waiting "$LOG" -q update || die "apt-get update a échoué"
  apt_get_waiting "$LOG" -q install -y --no-install-recommends "${missing[@]}" ||
    die "installation de ${missing[*]} impossible"
}

# Keeps the server on the loopback interface: one active RemoteBindAddress
# line holding 127.0.0.1.
bind_loopback() {
  [[ -f "$CONF" ]] || die "configuration absente : $CONF"
  if grep -Eq "^[[:space:]]*RemoteBindAddress[[:space:]]*=[[:space:]]*${HOST//./\\.}[[:space:]]*$" "$CONF" &&
    (($(grep -Ec '^[[:space:]]*RemoteBindAddress[[:space:]]*=' "$CONF") == 1)); then
    return 0
  fi
  sed -i -E '/^[[:space:]]*RemoteBindAddress[[:space:]]*=/d' "$CONF"
  printf 'RemoteBindAddress = %s\n' "$HOST" >>"$CONF"
  # A server already running took the old address: the guard that this
  # script started (its pid file) is stopped so that the new one applies.
  if listening; then
    local pid=""
    [[ -f "$PID_FILE" ]] && pid=$(<"$PID_FILE")
    [[ "$pid" =~ ^[0-9]+$ ]] ||
      die "un serveur Firebird tourne déjà : redémarrez-le pour qu'il n'écoute que sur $HOST"
    kill "$pid" >>"$LOG" 2>&1 || true
    local i
    for ((i = 0; i < 150; i++)); do
      listening || return 0
      sleep 0.2
    done
    die "le serveur Firebird (fbguard $pid) ne s'arrête pas"
  fi
}

start_server() {
  local guard
  guard=$(command -v fbguard || true)
  [[ -n "$guard" ]] || guard=/usr/sbin/fbguard
  [[ -x "$guard" ]] || die "fbguard introuvable"
  install -d -o firebird -g firebird -m 0755 "$RUN_DIR"
  logged runuser -u firebird -- "$guard" -daemon -forever -pidfile "$PID_FILE" || die "fbguard n'a pas démarré"
  local i
  for ((i = 0; i < 150; i++)); do
    listening && return 0
    sleep 0.2
  done
  die "le serveur n'accepte pas de connexion sur $HOST:$PORT après 30 s"
}

install_packages
[[ -f "$CONF_DIR/SYSDBA.password" ]] || die "mot de passe SYSDBA absent : $CONF_DIR/SYSDBA.password"
bind_loopback
if listening; then
  state="déjà démarré"
else
  start_server
  state="démarré"
fi
trap - ERR
printf '[firebird] serveur %s sur %s:%s (identifiants : %s)\n' "$state" "$HOST" "$PORT" "$CONF_DIR/SYSDBA.password"
