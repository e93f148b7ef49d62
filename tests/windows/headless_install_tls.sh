#!/usr/bin/env bash
# The Windows headless driver installs a release from a real nginx over TLS, trusting the
# server through a private CA named by "CaBundle" as a Windows path, and the installed
# game matches the published files byte for byte. The release and the gate document are
# made and signed by the Windows publisher tool; a launcher holding another publisher's key
# refuses them.
#   headless_install_tls.sh WINE BIN_DIR
set -euo pipefail
wine=$1
bin=$2

tmp=$(mktemp -d)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Wine sees the host's root as drive Z:.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
run() { "$wine" "$@" </dev/null; }

# A small game: nested folders, a blank in a name, an empty file, a file of several MiB.
game=$tmp/game
mkdir -p "$game/KORV_Data/Managed" "$game/Mono Bleeding"
printf 'client' >"$game/KORV.exe"
printf 'cfg=1\r\n' >"$game/KORV_Data/boot config.txt"
: >"$game/KORV_Data/empty.bin"
head -c 3000000 /dev/urandom >"$game/KORV_Data/Managed/Assembly-CSharp.dll"
head -c 70000 /dev/urandom >"$game/Mono Bleeding/mono.dll"

www=$tmp/www
mkdir -p "$www/gate/get"
printf '127.0.0.1\n' >"$www/ip"
for key in publisher other; do
  run "$bin/vlm-publish.exe" keygen -o "$(winpath "$tmp/$key.key")" >"$tmp/keygen.log" 2>&1 ||
    { cat "$tmp/keygen.log"; exit 1; }
done
sign=(--sign-key "$(winpath "$tmp/publisher.key")")
run "$bin/vlm-publish.exe" release --new "$(winpath "$game")" --version 10077_1_0 \
  -o "$(winpath "$www/A")" "${sign[@]}" >"$tmp/publish.log" 2>&1 || { cat "$tmp/publish.log"; exit 1; }
[ -s "$www/A/version_map.txt.sig" ] || { echo "no signature beside the map"; exit 1; }

# The server's CA, as the test kit makes it.
ca=$tmp/ca
mkdir -p "$ca"
cat >"$ca/server.ext" <<'EOF'
subjectAltName=DNS:localhost,IP:127.0.0.1
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
EOF
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$ca/ca.key" -out "$ca/ca.pem" -days 3 \
  -subj "/CN=vlm fixture CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req "${ec[@]}" -keyout "$ca/server.key" -out "$ca/server.csr" -subj /CN=localhost 2>/dev/null
openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial \
  -out "$ca/server.pem" -days 3 -extfile "$ca/server.ext" 2>/dev/null

# nginx on a free port (another test may take one between our check and nginx's bind).
mkdir -p "$tmp/nginx/temp"
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$tmp/nginx/nginx.conf" <<EOF
daemon off;
$([ "$(id -u)" -eq 0 ] && echo "user root;")
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log $tmp/nginx/access.log;
  client_body_temp_path $tmp/nginx/temp;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl http2;
    server_name localhost;
    ssl_certificate $ca/server.pem;
    ssl_certificate_key $ca/server.key;
    root $www;
  }
}
EOF
  nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -sf --cacert "$ca/ca.pem" "https://127.0.0.1:$port/ip" >/dev/null 2>&1 && break 2
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { echo "nginx did not start"; cat "$tmp/nginx/error.log"; exit 1; }
# By name: with a CA file, curl's Schannel backend (7.88) matches the host against the
# certificate's DNS names only, so an address like 127.0.0.1 is refused (verification is on).
base="https://localhost:$port/"

run "$bin/vlm-publish.exe" gate --dlc "${base}A/" -o "$(winpath "$www/gate/get/urls")" "${sign[@]}" \
  >"$tmp/gate.log" 2>&1 || { cat "$tmp/gate.log"; exit 1; }
run "$bin/vlm-publish.exe" verify "$(winpath "$www")" --key "$(winpath "$tmp/publisher.key.pub")" \
  >"$tmp/verify.log" 2>&1 || { cat "$tmp/verify.log"; exit 1; }

launcher=$tmp/launcher
mkdir -p "$launcher/save"
ca_win=$(winpath "$ca/ca.pem")
cat >"$launcher/save/setting.json" <<EOF
{"GateURLs": ["${base}gate/"], "CaBundle": "${ca_win//\\/\\\\}", "IpEchoURL": "${base}ip",
 "TrackURL": "${base}track?token=", "AttributionURL": "${base}attribution",
 "PublisherKey": "$(tr -d '\r\n' <"$tmp/publisher.key.pub")"}
EOF

export VLM_RUNTIME_DIR VLM_AUTOSTART_DIR VLM_FONT_DIR
VLM_RUNTIME_DIR=$(winpath "$tmp/run")
VLM_AUTOSTART_DIR=$(winpath "$tmp/autostart")
VLM_FONT_DIR=$(winpath "$tmp/fonts")
status=0
(cd "$launcher" && run "$bin/vlm-headless.exe" --dir "$(winpath "$launcher")" --install --yes \
  --quiet) >"$tmp/headless.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "vlm-headless.exe exited with $status"
  cat "$tmp/headless.log"
  tail -20 "$tmp/nginx/error.log"
  exit 1
fi

installed="$launcher/Velmora Game"
failed=0
while IFS= read -r -d '' f; do
  rel=${f#"$game/"}
  if ! cmp -s "$f" "$installed/$rel"; then
    echo "differs or missing: $rel"
    failed=1
  fi
done < <(find "$game" -type f -print0)
cmp -s "$www/A/version_map.txt" "$installed/version_map.txt" || { echo "version map differs"; failed=1; }
# Every file came over TLS from our server.
grep -q ' "GET /A/KORV_Data/Managed/Assembly-CSharp.dll' "$tmp/nginx/access.log" ||
  { echo "no download of the game seen by nginx"; failed=1; }
[ "$failed" -eq 0 ] || { cat "$tmp/headless.log"; exit 1; }

# Verification is on: trusting another CA, the same install is refused and installs nothing.
other=$tmp/other-ca
mkdir -p "$other" "$tmp/refused/save"
openssl req -x509 "${ec[@]}" -keyout "$other/ca.key" -out "$other/ca.pem" -days 3 \
  -subj "/CN=vlm fixture CA" 2>/dev/null
other_win=$(winpath "$other/ca.pem")
cat >"$tmp/refused/save/setting.json" <<EOF
{"GateURLs": ["${base}gate/"], "CaBundle": "${other_win//\\/\\\\}", "IpEchoURL": "${base}ip"}
EOF
status=0
(cd "$tmp/refused" && run "$bin/vlm-headless.exe" --dir "$(winpath "$tmp/refused")" --install \
  --yes --quiet) >"$tmp/refused.log" 2>&1 || status=$?
if [ "$status" -eq 0 ] || [ -e "$tmp/refused/Velmora Game/KORV.exe" ]; then
  echo "an untrusted server was accepted (exit $status)"
  cat "$tmp/refused.log"
  exit 1
fi
grep -q "SSL peer certificate" "$tmp/refused.log" || { cat "$tmp/refused.log"; exit 1; }

# The signatures are checked: a launcher trusting another publisher's key installs nothing.
mkdir -p "$tmp/unsigned/save"
cat >"$tmp/unsigned/save/setting.json" <<EOF
{"GateURLs": ["${base}gate/"], "CaBundle": "${ca_win//\\/\\\\}", "IpEchoURL": "${base}ip",
 "PublisherKey": "$(tr -d '\r\n' <"$tmp/other.key.pub")"}
EOF
status=0
(cd "$tmp/unsigned" && run "$bin/vlm-headless.exe" --dir "$(winpath "$tmp/unsigned")" --install \
  --yes --quiet) >"$tmp/unsigned.log" 2>&1 || status=$?
if [ "$status" -eq 0 ] || [ -e "$tmp/unsigned/Velmora Game/KORV.exe" ]; then
  echo "a release signed by another key was accepted (exit $status)"
  cat "$tmp/unsigned.log"
  exit 1
fi
grep -q "Signature Failed" "$tmp/unsigned.log" || { cat "$tmp/unsigned.log"; exit 1; }
echo "installed $(find "$game" -type f | wc -l) files byte-exact over TLS, signed; another CA and another key refused"
