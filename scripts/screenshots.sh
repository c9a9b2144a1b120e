#!/usr/bin/env bash
# Writes a PNG of every window and dialog of the console kestrel, in English
# (DIR/en) and in Russian (DIR/ru), drawn under a virtual X server (Xvfb)
# against a demo instance that it makes and removes: its own instance root
# with the SQLite database and a running kestrelsvc.
#   scripts/screenshots.sh [DIR]      default DIR: ./screenshots
# Needs a built tree (scripts/build.sh build).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots}")
build=${KESTREL_BUILD_DIR:-build}
for p in "$build/console/kestrel" "$build/tools/kestrel-init" "$build/tools/kestrel-sc" \
  "$build/service/kestrelsvc"; do
  if [ ! -x "$p" ]; then
    echo "screenshots: $p is missing; build first (scripts/build.sh build)" >&2
    exit 1
  fi
done
command -v xvfb-run >/dev/null || scripts/deps.sh

root=$(mktemp -d /tmp/kestrel-shots-XXXXXX)
export KESTREL_HOME=$root
sc=$build/tools/kestrel-sc
cleanup() {
  if $sc query kestrelsvc 2>/dev/null | grep -q 'RUNNING\|PENDING'; then
    $sc stop kestrelsvc >/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

"$build/tools/kestrel-init" >/dev/null
$sc create kestrelsvc "$(realpath "$build/service/kestrelsvc")" >/dev/null
$sc start kestrelsvc >/dev/null
rm -rf "$out"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1000x680x24" env QT_QPA_PLATFORM=xcb \
  "$build/console/kestrel" --screenshots "$out"
echo "screenshots: $(find "$out" -name '*.png' | wc -l) pictures in $out"
