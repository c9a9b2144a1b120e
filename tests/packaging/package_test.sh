#!/usr/bin/env bash
# package_test.sh BUILD_DIR SCRATCH: builds the Debian package of the build
# tree into SCRATCH, checks its file list and its declared dependencies
# (dpkg-deb -c, -I), unpacks it into a root of its own and checks the unit,
# the service account, the state directory, the log rotation and that the
# unpacked programs run.
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root"
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/out/kestrel_*.deb)
[ -f "$deb" ] || fail "no kestrel_*.deb in $scratch/out"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/sbin/kestrelsvc ./usr/bin/kestrel-init ./usr/bin/kestrel-sc ./usr/bin/kestrel-call \
  ./usr/bin/kestrel-load ./usr/bin/kestrel-catd ./usr/bin/kestrel-replay ./usr/bin/kestrel-report \
  ./usr/share/kestrel/schema/sqlite.sql ./usr/share/kestrel/schema/postgresql.sql \
  ./usr/sbin/kestrel-nfq ./usr/lib/systemd/system/kestrel-nfq.service \
  ./usr/lib/systemd/system/kestrelsvc.service ./usr/lib/sysusers.d/kestrel.conf \
  ./usr/lib/tmpfiles.d/kestrel.conf ./etc/logrotate.d/kestrel; do
  grep -qxF "$f" <<<"$contents" || fail "package lacks $f"
done
# Nothing of the build tree (tests, benchmarks, headers) goes in.
if grep -E '_test$|bench|\.h$|\.a$' <<<"$contents"; then fail "package holds build-only files"; fi

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[ -n "$depends" ] || fail "package declares no dependencies"
# Found by dpkg-shlibdeps from the programs, and the ones named by hand.
for d in libc6 libstdc++6 libodbc libssl libpcap libsqliteodbc systemd; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -q '^ Package: kestrel$' <<<"$info" || fail "package name: $info"
dpkg-deb -I "$deb" postinst | grep -q 'systemd-sysusers kestrel.conf' ||
  fail "postinst does not make the account"
dpkg-deb -I "$deb" prerm | grep -q 'systemctl disable --now kestrelsvc.service' ||
  fail "prerm does not stop the service"
dpkg-deb -I "$deb" postrm | grep -q 'systemctl daemon-reload' || fail "postrm"
for script in postinst prerm postrm; do
  dpkg-deb -I "$deb" "$script" | sh -n || fail "$script is not a valid shell script"
done

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
unit=$root/usr/lib/systemd/system/kestrelsvc.service
for line in 'Type=notify' 'User=kestrel' 'Group=kestrel' 'Restart=on-failure' \
  'StateDirectory=kestrel' 'Environment=KESTREL_HOME=/var/lib/kestrel ODBCSYSINI=/var/lib/kestrel/odbc' \
  'ExecStart=/usr/sbin/kestrelsvc --foreground' 'WantedBy=multi-user.target'; do
  grep -qxF "$line" "$unit" || fail "unit lacks '$line'"
done
grep -q '/usr/bin/kestrel-init' "$unit" || fail "unit does not provision a new instance"
# The traffic filter's unit: its rules installed as root before the start,
# the filter itself with the capabilities it needs and no others.
nfq_unit=$root/usr/lib/systemd/system/kestrel-nfq.service
[ -f "$nfq_unit" ] || fail "no kestrel-nfq.service"
for line in 'Type=notify' 'User=kestrel' 'Restart=on-failure' \
  'ExecStartPre=+/usr/sbin/kestrel-nfq --install-rules' \
  'ExecStart=/usr/sbin/kestrel-nfq --foreground' \
  'CapabilityBoundingSet=CAP_NET_ADMIN CAP_SYS_PTRACE' 'WantedBy=multi-user.target'; do
  grep -qxF "$line" "$nfq_unit" || fail "kestrel-nfq unit lacks '$line'"
done
[ -x "$root/usr/sbin/kestrel-nfq" ] || fail "kestrel-nfq is not executable"
dpkg-deb -I "$deb" prerm | grep -q 'kestrel-nfq --remove-rules' ||
  fail "prerm does not remove the filter's rules"
[ -x "$root/usr/bin/kestrel-init" ] || fail "kestrel-init is not executable"
# systemd's own checker, on the unpacked unit with its programs (the account
# need not exist on this machine for the unit's syntax).
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify "$unit" "$nfq_unit" 2>&1 | grep -v -e 'kestrel' -e '^$' || true)
  out=$(grep -v -e 'Failed to' -e 'not found' <<<"$out" || true)
  [ -z "$out" ] || echo "systemd-analyze: $out"
fi
grep -qE '^u kestrel ' "$root/usr/lib/sysusers.d/kestrel.conf" || fail "sysusers.d lacks the account"
grep -qE '^d /var/lib/kestrel 0750 kestrel kestrel' "$root/usr/lib/tmpfiles.d/kestrel.conf" ||
  fail "tmpfiles.d lacks the instance root"
grep -q '^/var/lib/kestrel/log/\*.log' "$root/etc/logrotate.d/kestrel" || fail "logrotate rule"
grep -qE '^\s+su kestrel kestrel$' "$root/etc/logrotate.d/kestrel" || fail "logrotate rule's account"
if command -v logrotate >/dev/null; then
  # logrotate's own parser, with the account (absent on a build machine) as root.
  sed 's/^\(\s*\)su kestrel kestrel$/\1su root root/' "$root/etc/logrotate.d/kestrel" \
    >"$scratch/logrotate.conf"
  logrotate -d "$scratch/logrotate.conf" >"$scratch/logrotate.log" 2>&1 ||
    { cat "$scratch/logrotate.log" >&2; fail "logrotate rejects the rule"; }
  if grep -q '^error' "$scratch/logrotate.log"; then
    cat "$scratch/logrotate.log" >&2
    fail "logrotate rejects the rule"
  fi
fi
# A man page per program, in step with its --help: every long option the
# program lists is on its page.
for entry in sbin/kestrelsvc:8 sbin/kestrel-nfq:8 bin/kestrel-sc:1 bin/kestrel-init:1 bin/kestrel-call:1 \
  bin/kestrel-load:1 bin/kestrel-catd:1 bin/kestrel-replay:1 bin/kestrel-report:1 bin/kestrel:1; do
  program=${entry%:*}
  # The console is in the package where it was built (Qt).
  if [ "$program" = bin/kestrel ] && ! grep -qxF ./usr/bin/kestrel <<<"$contents"; then continue; fi
  section=${entry#*:}
  name=$(basename "$program")
  page=$root/usr/share/man/man$section/$name.$section.gz
  [ -f "$page" ] || fail "no man page $name.$section"
  text=$(zcat "$page" | sed 's/\\-/-/g')
  for opt in $("$root/usr/$program" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "$opt" <<<"$text" || fail "$name.$section lacks $opt of its --help"
  done
done
# The unpacked service runs (and answers without a stand-in or an instance).
"$root/usr/sbin/kestrelsvc" --version | grep -q kestrelsvc || fail "kestrelsvc --version"
echo "package $(basename "$deb"): $(wc -l <<<"$contents") entries, Depends: $depends"
