#!/usr/bin/env bash
# A purchase by termprobe.exe under Wine against the Linux terminal
# simulator over TCP: a throw-away Wine installation with the registry key,
# zudorur.ini with PORT=ETH, then the result files.
#
#   purchase.sh WINDOWS_BIN LINUX_BUILD SOURCE [--show] [--terminal HOST:PORT]
#
# WINDOWS_BIN holds termprobe.exe and the DLLs; LINUX_BUILD/bin/termsim is
# the simulator, started with the approved-purchase scenario unless
# --terminal names a terminal to use instead. With --show the result files
# are printed and kept.
set -euo pipefail
bin=$(cd "$1" && pwd)
linux=$2
source=$3
shift 3
show=""
terminal=""
while [ $# -gt 0 ]; do
  case $1 in
    --show) show=--show ;;
    --terminal) terminal=${2:?--terminal HOST:PORT}; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if ! command -v wine >/dev/null; then
  echo "wine is missing: run scripts/deps.sh as root (apt-get install wine wine64 wine32:i386)" >&2
  exit 1
fi
termsim=$linux/bin/termsim
if [ -z "$terminal" ] && [ ! -x "$termsim" ]; then
  echo "no terminal simulator at $termsim: build termsim in a Linux build and name its folder" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-win-purchase.XXXXXX")
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  if [ "$show" != --show ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/ini" "$work/work" "$work/exchange"

# A 32-bit program reads the registry's 32-bit view, a 64-bit one the 64-bit
# view: the values go to the view of the program's own kind.
view=/reg:64
if i686-w64-mingw32-objdump -f "$bin/termprobe.exe" 2>/dev/null | grep -q 'i386'; then
  view=/reg:32
fi
winpath() { winepath -w "$1" 2>/dev/null; }
key='HKLM\Software\Orvan\Dorvix Auth Library'
for value in "IniPath=$(winpath "$work/ini")\\" "WorkPath=$(winpath "$work/work")\\" \
             "ExchangePath=$(winpath "$work/exchange")\\" "DialogsPath=$(winpath "$bin/dialogs.dll")" \
             "LocationPath=$(winpath "$bin/dorvix.dll")"; do
  wine reg add "$key" /v "${value%%=*}" /t REG_SZ /d "${value#*=}" /f "$view" >/dev/null
done

cp "$source/docs/examples/ops.ini" "$work/ini/ops.ini"
printf '0=Approved\r\n5=Declined\r\n999=No answer from the terminal\r\n' > "$work/ini/rc_res.ini"
: > "$work/ini/rc_conv.ini"

if [ -n "$terminal" ]; then
  host=${terminal%:*}
  port=${terminal##*:}
  : > "$work/termsim.out"
else
  host=127.0.0.1
  "$termsim" --listen 127.0.0.1:0 --accept-timeout 120s --timeout 120s purchase-approved > "$work/termsim.out" 2>&1 &
  sim=$!
  port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/termsim.out" 2>/dev/null | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { cat "$work/termsim.out" >&2; exit 1; }
fi

cat > "$work/ini/zudorur.ini" <<INI
PORT=ETH
ADDR_IP=$host
PORT_IP=$port
TIMEOUT=1000
OPERATION_INI_FILE=ops.ini
CANCEL_LAST_OP_AUTO=1
USEAPPLOG=1
RESULT_FILE=rc.txt
CHEQ_FILE=cheq.txt
INI

status=0
(cd "$work/work" && wine "$bin/termprobe.exe" /o1 /a1000 /c643 < /dev/null > "$work/termprobe.out" 2>&1) || status=$?
sim_status=0
if [ -n "$sim" ]; then
  wait "$sim" || sim_status=$?
  sim=""
fi

if [ "$show" = --show ]; then
  for file in output.dat output_ex.dat cheq.txt; do
    echo "== $work/exchange/$file"
    cat "$work/exchange/$file" 2>/dev/null || echo "(none)"
  done
fi
fail() {
  echo "$1" >&2
  cat "$work/termprobe.out" "$work/termsim.out" >&2
  ls -R "$work/exchange" "$work/work" >&2 || true
  exit 1
}
[ "$status" -eq 0 ] || fail "termprobe.exe ended with $status"
[ "$sim_status" -eq 0 ] || fail "the terminal simulator saw another exchange than the approved purchase"
head -n 1 "$work/exchange/output.dat" | grep -q '^0*0' || fail "output.dat does not hold the approval"
[ -s "$work/exchange/cheq.txt" ] || fail "no receipt"
echo "approved over TCP: $(head -n 1 "$work/exchange/output.dat" | tr -d '\r')"
