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

. "$(dirname "$0")/tls_fixture.sh"
[ -s "$www/A/version_map.txt.sig" ] || { echo "no signature beside the map"; exit 1; }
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
run "$bin/vlm-publish.exe" keygen -o "$(winpath "$tmp/other.key")" >"$tmp/keygen.log" 2>&1 ||
  { cat "$tmp/keygen.log"; exit 1; }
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
