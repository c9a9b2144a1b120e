#!/usr/bin/env bash
# Installs the Debian packages that Kestrel needs, and only those that are
# missing, so a second run costs nothing.
#   scripts/deps.sh run    what building and running need (./run.sh; the traffic
#                          filter's rules, and the servers and clients of
#                          ./run.sh demo)
#   scripts/deps.sh test   that and what the tests and benchmarks need (./test.sh)
set -euo pipefail

RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql
  libcurl4-openssl-dev libssl-dev openssl
  libsodium-dev libsystemd-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
  qt6-charts-dev libqt6opengl6-dev
  libpcap-dev python3 help2man
  iproute2 iptables libnetfilter-queue-dev
  curl wget dnsutils lftp dnsmasq vsftpd tcpdump
)
# The test and benchmark libraries, the PostgreSQL server of the database
# tests, the cross binutils of the version resource tests, the sanitizer
# runtimes, the console's screenshots under a virtual display, and dpkg's
# tools for the package test, and the servers and clients of the traffic
# filter's namespace test and benchmark.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  fonts-dejavu-core xvfb xauth imagemagick xdg-utils
  dpkg-dev fakeroot logrotate
  iperf3 dnsmasq curl wget dnsutils
)

case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "deps: done"
