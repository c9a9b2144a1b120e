#!/usr/bin/env bash
# Sets up and runs Kestrel on this machine with its embedded default
# database: installs missing packages, builds, provisions the instance root
# (./var, or $KESTREL_HOME) and shows the service's state.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh build -DBUILD_TESTING=OFF

export KESTREL_HOME=${KESTREL_HOME:-$PWD/var}
mkdir -p "$KESTREL_HOME"
sc=build/tools/kestrel-sc
reg="$KESTREL_HOME/registry.reg"
if [ ! -s "$reg" ]; then
  cat >"$reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Kestrel Company\\Kestrel server]
"kestrel dsn"="kestrel"
"timer"="60"
"ActivityTimeOut"=dword:0000ea60
REG
fi
$sc query kestrelsvc >/dev/null 2>&1 || $sc create kestrelsvc "$PWD/build/service/kestrelsvc"
$sc query kestrelsvc
