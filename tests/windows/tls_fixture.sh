# The TLS fixture of the Windows tests, sourced by them with `wine` and `bin` set: a small
# game published by the Windows publisher tool into $www, nginx serving it over TLS with a
# private CA on a free port ($base), and the gate document pointing at it; the maps and the
# gate's options are signed with $tmp/publisher.key (public half in $tmp/publisher.key.pub).
# `korv_exe` ships a real program as the game's KORV.exe; `rate` slows nginx down (limit_rate).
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
if [ -n "${korv_exe:-}" ]; then cp "$korv_exe" "$game/KORV.exe"; else printf 'client' >"$game/KORV.exe"; fi
printf 'cfg=1\r\n' >"$game/KORV_Data/boot config.txt"
: >"$game/KORV_Data/empty.bin"
head -c 3000000 /dev/urandom >"$game/KORV_Data/Managed/Assembly-CSharp.dll"
head -c 70000 /dev/urandom >"$game/Mono Bleeding/mono.dll"

www=$tmp/www
mkdir -p "$www/gate/get"
printf '127.0.0.1\n' >"$www/ip"
run "$bin/vlm-publish.exe" keygen -o "$(winpath "$tmp/publisher.key")" >"$tmp/keygen.log" 2>&1 ||
  { cat "$tmp/keygen.log"; exit 1; }
sign=(--sign-key "$(winpath "$tmp/publisher.key")")
run "$bin/vlm-publish.exe" release --new "$(winpath "$game")" --version 10077_1_0 \
  -o "$(winpath "$www/A")" "${sign[@]}" >"$tmp/publish.log" 2>&1 || { cat "$tmp/publish.log"; exit 1; }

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
    ${rate:+limit_rate $rate;}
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
