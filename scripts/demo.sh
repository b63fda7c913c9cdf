#!/usr/bin/env bash
# Runs a purchase against the bundled terminal simulator: builds what is
# needed, lays out a throw-away installation under the build folder, starts
# termsim with the approved-purchase scenario and runs termprobe against it
# through libdorvix.so, printing the result files and the receipt.
#
#   scripts/demo.sh [AMOUNT_IN_MINOR_UNITS [CURRENCY [OPERATION]]]
#
# Defaults: 1000 (10.00), 643, operation 1 (purchase). A key pressed while
# the purchase runs asks the terminal to cancel it.
#
# As shipped, the guard against an unfinished payment is on: the dialogs
# library libdialogs.so with CANCEL_LAST_OP_AUTO, termprobe started without
# a controlling terminal as on a till without a screen, where the library
# answers as an absent operator and an operation cut off in the middle is
# cancelled before the next one. DEMO_DIALOGS=tty shows the operator's
# dialogs on this terminal through libdialogs.so (DEMO_DIALOGS=fltk: as
# windows through libdialogs-fltk.so); the simulated terminal then plays the
# purchase-dialogs scenario, which asks the cashier a menu, a question and
# an amount.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
amount=${1:-1000}
currency=${2:-643}
operation=${3:-1}

if [ "$(id -u)" -eq 0 ]; then
  scripts/deps.sh
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zelvan dorvix termsim_cli termprobe

scenario=purchase-approved
dialogs_line=""
# Without a controlling terminal, as a till without a screen.
headless=(setsid -w)
case "${DEMO_DIALOGS:-}" in
  "") dialogs_target=dialogs; dialogs_path="$root/$build/lib/libdialogs.so" ;;
  tty) dialogs_target=dialogs; dialogs_path="$root/$build/lib/libdialogs.so" ;;
  fltk) dialogs_target=dialogs_fltk; dialogs_path="$root/$build/lib/libdialogs-fltk.so" ;;
  *) echo "DEMO_DIALOGS must be tty or fltk" >&2; exit 2 ;;
esac
cmake --build "$build" -j "$(nproc)" --target "$dialogs_target"
if [ -n "${DEMO_DIALOGS:-}" ]; then
  scenario=purchase-dialogs
  dialogs_line="PPAD_IDLE_TO=120000"
  headless=()
fi

demo="$root/$build/demo"
rm -rf "$demo"
mkdir -p "$demo/ini" "$demo/work" "$demo/exchange"

cat > "$demo/registry.ini" <<REG
[HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library]
IniPath=$demo/ini/
WorkPath=$demo/work/
ExchangePath=$demo/exchange/
DialogsPath=$dialogs_path
LocationPath=$root/$build/lib/libdorvix.so
REG
export ORVAN_REGISTRY="$demo/registry.ini"

cp "$root/docs/examples/ops.ini" "$demo/ini/ops.ini"
printf '0=Approved\n5=Declined\n999=No answer from the terminal\n' > "$demo/ini/rc_res.ini"
: > "$demo/ini/rc_conv.ini"

# The simulated terminal on a free loopback port; its first line names it.
"$build/bin/termsim" --listen 127.0.0.1:0 --accept-timeout 30s --timeout 120s "$scenario" > "$demo/termsim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/termsim.out" 2>/dev/null | head -n 1)
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "termsim did not start:" >&2
  cat "$demo/termsim.out" >&2
  exit 1
fi

cat > "$demo/ini/zudorur.ini" <<INI
PORT=ETH
ADDR_IP=127.0.0.1
PORT_IP=$port
TIMEOUT=1000
OPERATION_INI_FILE=ops.ini
$dialogs_line
CANCEL_LAST_OP_AUTO=1
USEAPPLOG=1
RESULT_FILE=rc.txt
CHEQ_FILE=cheq.txt
INI

echo "== operation $operation, amount $amount, currency $currency against the simulated terminal on port $port"
echo "== guard on, as shipped: an operation left unfinished is cancelled before the next one (CANCEL_LAST_OP_AUTO)"
status=0
(cd "$demo/work" && ${headless[@]+"${headless[@]}"} "$root/$build/bin/termprobe" "/o$operation" "/a$amount" "/c$currency" /debug) || status=$?

sim_status=0
wait $sim || sim_status=$?
trap - EXIT
echo "== terminal simulator: $(tail -n 1 "$demo/termsim.out")"
for file in output.dat output_ex.dat output_ex.txt cheq.txt; do
  echo "== $demo/exchange/$file"
  cat "$demo/exchange/$file" 2>/dev/null || echo "(none)"
done
echo "== logs in $demo/work/Logs"
if [ $sim_status -ne 0 ]; then
  cat "$demo/termsim.out" >&2
  exit 1
fi
exit $status
