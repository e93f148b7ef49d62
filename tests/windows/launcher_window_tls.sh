#!/usr/bin/env bash
# launcher.exe's window driven through its automation channel (a named pipe) as a player
# would: the main window painted from the skin, the install folder dialog and the
# system's folder picker, an install over TLS with "CaBundle" that pauses and resumes,
# the language switched in the settings window while paused (a picture of the download in
# en, ja, th and ar, from the kit's back buffer), a speed limit stored, the game started,
# the installed files byte for byte the published ones.
#   launcher_window_tls.sh WINE BIN_DIR [PICTURE_DIR]
set -euo pipefail
wine=$1
bin=$2
pictures=${3:-}
korv_exe=$bin/KORV.exe
rate=400k
. "$(dirname "$0")/tls_fixture.sh"

launcher=$tmp/launcher
mkdir -p "$launcher/save"
cp "$bin/launcher.exe" "$bin"/*.ttf "$launcher/"
ca_win=$(winpath "$ca/ca.pem")
cat >"$launcher/save/setting.json" <<SETTINGS
{"GateURLs": ["${base}gate/"], "CaBundle": "${ca_win//\\/\\\\}", "IpEchoURL": "${base}ip",
 "TrackURL": "${base}track?token=", "AttributionURL": "${base}attribution"}
SETTINGS
export VLM_RUNTIME_DIR VLM_AUTOSTART_DIR VLM_FONT_DIR VLM_AUTOMATION_SOCKET
VLM_RUNTIME_DIR=$(winpath "$tmp/run")
VLM_AUTOSTART_DIR=$(winpath "$tmp/autostart")
VLM_FONT_DIR=$(winpath "$tmp/fonts")
VLM_AUTOMATION_SOCKET="vlm-window-test-$$"

out=$tmp/launcher.out
(cd "$launcher" && exec "$wine" launcher.exe </dev/null >"$out" 2>&1) &
launcher_pid=$!
game_pid=""
finish() {
  if [ -n "$game_pid" ]; then "$wine" taskkill /F /PID "$game_pid" >/dev/null 2>&1 || true; fi
  kill "$launcher_pid" 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
  cleanup
}
trap finish EXIT
fail() {
  echo "FAILED: $*"
  grep -v -e wine32 -e multiarch -e 'dpkg --add' -e 'apt-get install' "$out" | tail -20
  exit 1
}

ask() { "$wine" "$bin/vlm-automate.exe" "$VLM_AUTOMATION_SOCKET" "$1" 2>/dev/null || true; }
do_() { ask "$1" | grep -q '"ok":true' || fail "$1: $(ask "$1")"; }
# One field of one control: field WINDOW NAME KEY.
field() {
  ask "{\"cmd\":\"control\",\"window\":\"$1\",\"name\":\"$2\"}" |
    python3 -c 'import json, sys
try: print(json.load(sys.stdin)["control"][sys.argv[1]])
except Exception: print("")' "$3"
}
has_window() { ask '{"cmd":"windows"}' | grep -q "\"class\":\"$1\""; }
no_window() { ! has_window "$1"; }
field_is() { [ "$(field "$1" "$2" "$3")" = "$4" ]; }
field_starts() { [[ "$(field "$1" "$2" "$3")" == "$4"* ]]; }
# until_ SECONDS COMMAND...: true once the command succeeds, false when time runs out.
until_() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
screenshot() {
  do_ "{\"cmd\":\"screenshot\",\"window\":\"Launcher\",\"path\":\"$(winpath "$1" | sed 's/\\/\\\\/g')\"}"
}
picture() {
  [ -n "$pictures" ] || return 0
  mkdir -p "$pictures"
  screenshot "$pictures/$1.png"
}

# The main window, painted, with DOWNLOAD once the launcher's own pass is done.
until_ 90 field_is Launcher btn_game text DOWNLOAD || fail "no DOWNLOAD button"
until_ 30 field_is Launcher btn_game enabled True || fail "DOWNLOAD stays disabled"
ask '{"cmd":"windows"}' | grep -q '"class":"Launcher","enabled":true,"frame":\[-\?[0-9]*,-\?[0-9]*,1340,750\]' ||
  fail "the main window's frame: $(ask '{"cmd":"windows"}')"
screenshot "$tmp/main.png"
# Painted: the window's size, and a picture that does not compress to almost nothing as a
# blank or black one does (the painted window takes over 100 KB).
python3 - "$tmp/main.png" <<'CHECK' || fail "the main window's picture is blank"
import os, struct, sys
data = open(sys.argv[1], "rb").read()
assert struct.unpack(">II", data[16:24]) == (1340, 750)
assert len(data) > 40000, len(data)
CHECK
picture main_en

# The install folder dialog over it, the system's folder picker from there (answered by
# cancelling), and Esc closes the dialog.
do_ '{"cmd":"click","window":"Launcher","name":"btn_set_path"}'
until_ 10 has_window SetupPathForm || fail "no install folder dialog"
field_is Launcher btn_game enabled True && ask '{"cmd":"windows"}' | grep -q '"class":"Launcher","enabled":true' &&
  fail "the main window takes input under its dialog"
do_ '{"cmd":"click","window":"SetupPathForm","name":"btn_change"}'
folder_cancelled() { ask '{"cmd":"folder","cancel":true}' | grep -q '"ok":true'; }
until_ 20 folder_cancelled || fail "no folder picker"
do_ '{"cmd":"key","window":"SetupPathForm","key":"Escape"}'
until_ 10 no_window SetupPathForm || fail "Esc left the install folder dialog open"

# The install: DOWNLOAD, then the download page; the pause holds it.
do_ '{"cmd":"click","window":"Launcher","name":"btn_game"}'
until_ 60 field_starts Launcher text_download_info text Downloading ||
  fail "no download: $(field Launcher text_download_info text)"
picture download_en
do_ '{"cmd":"click","window":"Launcher","name":"btn_download_ctrl"}'
until_ 20 field_is Launcher btn_game text RESUME || fail "no pause: $(field Launcher btn_game text)"

# While paused: the settings window in each language, the main window's picture after it;
# back in English, a speed limit.
for pair in ja:日本語 th:ไทย ar:العربية en:English; do
  lang=${pair%%:*}
  do_ '{"cmd":"click","window":"Launcher","name":"btn_settings"}'
  until_ 10 has_window SettingForm || fail "no settings window"
  # A window that has just opened may not take input yet.
  select="{\"cmd\":\"select\",\"window\":\"SettingForm\",\"name\":\"combo_set_language\",\"text\":\"${pair#*:}\"}"
  selected() { ask "$select" | grep -q '"ok":true'; }
  until_ 10 selected || fail "$select: $(ask "$select")"
  if [ "$lang" = en ]; then
    do_ '{"cmd":"click","window":"SettingForm","name":"option_limit_speed"}'
    do_ '{"cmd":"click","window":"SettingForm","name":"text_speed"}'
    for _ in 1 2 3 4 5 6; do do_ '{"cmd":"key","window":"SettingForm","key":"Backspace"}'; done
    for c in 5 0 0 0; do do_ "{\"cmd\":\"key\",\"window\":\"SettingForm\",\"text\":\"$c\"}"; done
    do_ '{"cmd":"key","window":"SettingForm","key":"Tab"}'
    field_is SettingForm text_speed text 5000 || fail "speed typed: $(field SettingForm text_speed text)"
  fi
  do_ '{"cmd":"click","window":"SettingForm","name":"btn_confirm"}'
  until_ 10 no_window SettingForm || fail "the settings window stayed"
  if [ "$lang" != en ]; then picture "download_paused_$lang"; fi
done
grep -q '"downloadLimit" : true' "$launcher/save/EnvConfig.json" &&
  grep -q '"downloadSpeed" : 5000' "$launcher/save/EnvConfig.json" ||
  fail "the speed limit was not stored: $(cat "$launcher/save/EnvConfig.json")"

# Resume by the big button, as a player would: the install ends with the game started.
until_ 20 field_is Launcher btn_game enabled True || fail "no resume button"
do_ '{"cmd":"click","window":"Launcher","name":"btn_game"}'
until_ 180 grep -q "KORV pid " "$out" || fail "the game did not start"
game_pid=$(sed -n 's/.*KORV pid \([0-9]*\).*/\1/p' "$out" | head -1)

installed="$launcher/Velmora Game"
while IFS= read -r -d '' f; do
  rel=${f#"$game/"}
  cmp -s "$f" "$installed/$rel" || fail "differs or missing: $rel"
done < <(find "$game" -type f -print0)
grep -q ' "GET /A/KORV_Data/Managed/Assembly-CSharp.dll' "$tmp/nginx/access.log" || fail "nginx served no game"

do_ '{"cmd":"message","window":"Launcher","msg":2028}'
launcher_gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
until_ 30 launcher_gone || fail "the launcher did not end"
echo "window painted; folder picker answered; $(find "$game" -type f | wc -l) files installed over TLS" \
  "with a pause; settings stored; pictures in en ja th ar"
