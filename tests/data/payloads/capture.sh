#!/usr/bin/env bash
# Makes the payload fixtures of this folder from real clients and servers on
# this machine's loopback interface: tcpdump records the traffic, extract.py
# writes the first payload of each direction of each connection or datagram.
# Needs root and: tcpdump curl wget openssl dnsmasq dig vsftpd python3.
# Run it by hand; the test suites only read the files it made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrel-capture-XXXXXX)
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

tcpdump -i lo -U -s 0 -w capture.pcap \
  'tcp port 8089 or tcp port 8443 or udp port 5353 or udp port 5354 or tcp port 2121' \
  >tcpdump.log 2>&1 &
sleep 1

# HTTP: a plain server; curl and wget ask it directly and through it as a proxy.
mkdir www && echo hello >www/index.html
python3 -m http.server 8089 --bind 127.0.0.1 --directory www >http.log 2>&1 &
sleep 1
curl -s -o /dev/null http://127.0.0.1:8089/a/b.html -H 'Host: www.example.test' || true
curl -s -o /dev/null -d 'q=kestrel&lang=en' http://127.0.0.1:8089/form || true
wget -q -O /dev/null http://127.0.0.1:8089/index.html || true
curl -s -o /dev/null -x http://127.0.0.1:8089 http://www.example.test:8080/x?y=1 || true

# TLS: ClientHellos with server names from curl and openssl s_client.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 \
  -subj /CN=www.example.test >/dev/null 2>&1
openssl s_server -accept 8443 -cert cert.pem -key key.pem -quiet </dev/null >tls.log 2>&1 &
sleep 1
curl -s -k -o /dev/null --resolve www.example.test:8443:127.0.0.1 \
  https://www.example.test:8443/ || true
echo | timeout 3 openssl s_client -connect 127.0.0.1:8443 -servername mail.example.test \
  >/dev/null 2>&1 || true
# A record length whose low byte is a capital letter (0x0144), a server name
# in mixed case, a hello of 1298 bytes (an 8192-bit finite field key share)
# and the same hello split into records of 512 bytes.
for opts in "-servername login.mail.example.test" "-servername WWW.Example.TEST" \
  "-servername www.example.test -groups ffdhe8192:x25519" \
  "-servername www.example.test -groups ffdhe8192:x25519 -max_send_frag 512"; do
  # shellcheck disable=SC2086
  echo | timeout 3 openssl s_client -connect 127.0.0.1:8443 $opts >/dev/null 2>&1 || true
done

# DNS: an authoritative dnsmasq (5354) behind a forwarding one (5353).
dnsmasq -k -p 5354 --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts \
  --address=/www.example.test/192.0.2.10 --cname=alias.example.test,www.example.test \
  --pid-file=upstream.pid >dns-up.log 2>&1 &
dnsmasq -k -p 5353 --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts \
  --server=127.0.0.1#5354 --pid-file=fwd.pid >dns-fwd.log 2>&1 &
sleep 1
dig +noad +tries=1 @127.0.0.1 -p 5353 www.example.test A >/dev/null || true
# The same again: answered from the forwarder's cache, not authoritatively.
dig +noad +tries=1 @127.0.0.1 -p 5353 www.example.test A >/dev/null || true
dig +tries=1 @127.0.0.1 -p 5354 www.example.test A >/dev/null || true
dig +noad +tries=1 @127.0.0.1 -p 5354 alias.example.test A >/dev/null || true
# A name in mixed case, asked with dig's default flags (0x0120).
dig +tries=1 @127.0.0.1 -p 5354 WWW.Example.TEST A >/dev/null || true

# FTP: vsftpd with an anonymous account; curl fetches (RETR), uploads (STOR)
# and reads the working directory (the 257 reply).
mkdir -p ftp/pub empty && echo report >ftp/pub/report.txt && chmod 555 ftp && chmod 777 ftp/pub
cat >vsftpd.conf <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=2121
anonymous_enable=YES
anon_root=$work/ftp
write_enable=YES
anon_upload_enable=YES
no_anon_password=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_min_port=30000
pasv_max_port=30010
CONF
vsftpd vsftpd.conf >ftp.log 2>&1 &
sleep 1
curl -s -o /dev/null ftp://127.0.0.1:2121/pub/report.txt || true
echo upload >upload.txt
curl -s -T upload.txt ftp://127.0.0.1:2121/pub/ || true
sleep 1

kill %1
wait %1 2>/dev/null || true
python3 "$here/extract.py" capture.pcap "$work/out"
cp "$work"/out/* "$here/"
ls -l "$here"
