#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback for the tests.
#   scripts/pg.sh start DIR PORT   initialise (if needed) and start; prints
#                                  the environment the postgres suite reads
#   scripts/pg.sh stop DIR         stop it
# As root the server runs as the postgres user (initdb refuses root).
set -euo pipefail
cmd=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then as_pg=(runuser -u postgres --); fi

case "$cmd" in
  start)
    port=$3
    mkdir -p "$dir/sock"
    if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$dir"; fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      "${as_pg[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
      # The superuser gets a password so tests can log in over TCP.
      echo "host all all 127.0.0.1/32 scram-sha-256" >>"$dir/data/pg_hba.conf"
    fi
    "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o \
      "-p $port -k $dir/sock -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
    "${as_pg[@]}" "$bin/psql" -h "$dir/sock" -p "$port" -U postgres -q -c \
      "ALTER ROLE postgres PASSWORD 'kestrel-test'" >/dev/null
    echo "KESTREL_PG_HOST=127.0.0.1 KESTREL_PG_PORT=$port KESTREL_PG_SUPERUSER=postgres KESTREL_PG_PASSWORD=kestrel-test"
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    ;;
  *)
    echo "usage: $0 start DIR PORT | stop DIR" >&2
    exit 2
    ;;
esac
