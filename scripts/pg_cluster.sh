#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the back office's tests and benchmark.
#
#   pg_cluster.sh start <folder>   creates the cluster when the folder holds
#                                  none, starts it, writes <folder>/uri
#   pg_cluster.sh stop <folder>    stops it (the data stays)
#   pg_cluster.sh weg <folder>     stops it and removes everything
#
# The server listens only on a Unix socket in a short folder under /tmp
# (socket paths are limited to about 100 bytes), with the superuser "kelvo"
# and trust authentication: nothing outside this machine's users reaches it.
# PostgreSQL refuses to run as root, so under root the cluster belongs to the
# unprivileged user "nobody".
set -euo pipefail

befehl=${1:-}
ordner=${2:-}
if [[ -z $befehl || -z $ordner ]]; then
  echo "Aufruf: pg_cluster.sh start|stop|weg <ordner>" >&2
  exit 2
fi
ordner=$(realpath -m "$ordner")
# The cluster's owner may not be able to enter the caller's folder.
cd /
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [[ -z $bin || ! -x $bin/initdb ]]; then
  echo "pg_cluster: PostgreSQL ist nicht installiert (Paket postgresql)" >&2
  exit 1
fi

als() {  # runs a command as the cluster's owner
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

sockel() { cat "$ordner/sockel"; }

case $befehl in
  start)
    mkdir -p "$ordner"
    if [[ ! -f $ordner/sockel ]] || [[ ! -d $(sockel) ]]; then
      mktemp -d /tmp/kelvo-pg.XXXXXX >"$ordner/sockel"
    fi
    s=$(sockel)
    if [[ $(id -u) -eq 0 ]]; then chown nobody:nogroup "$s"; fi
    if [[ ! -f $s/daten/PG_VERSION ]]; then
      als "$bin/initdb" -D "$s/daten" -U kelvo -A trust -E UTF8 --locale=C.UTF-8 >"$s/initdb.log" 2>&1 ||
        { cat "$s/initdb.log" >&2; exit 1; }
    fi
    # Only the socket, no TCP port; settings for a short-lived test cluster.
    als "$bin/pg_ctl" -D "$s/daten" -l "$s/server.log" -w -t 60 \
      -o "-k $s -c listen_addresses= -c max_connections=200 -c fsync=on -c shared_buffers=128MB" \
      start >/dev/null || { cat "$s/server.log" >&2; exit 1; }
    echo "postgresql://kelvo@/postgres?host=$s&port=5432" >"$ordner/uri"
    ;;
  stop)
    [[ -f $ordner/sockel ]] || exit 0
    s=$(sockel)
    if [[ -f $s/daten/postmaster.pid ]]; then
      als "$bin/pg_ctl" -D "$s/daten" -w -t 60 -m fast stop >/dev/null
    fi
    ;;
  weg)
    [[ -f $ordner/sockel ]] || exit 0
    s=$(sockel)
    if [[ -f $s/daten/postmaster.pid ]]; then
      als "$bin/pg_ctl" -D "$s/daten" -w -t 60 -m immediate stop >/dev/null || true
    fi
    rm -rf "$s" "$ordner/sockel" "$ordner/uri"
    ;;
  *)
    echo "pg_cluster: unbekannter Befehl $befehl" >&2
    exit 2
    ;;
esac
