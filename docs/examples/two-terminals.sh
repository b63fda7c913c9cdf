#!/bin/sh
# Two payment terminals on one till, each with an installation of its own
# (registry store, zudorur.ini, work and exchange folders) and a gateway of
# its own, tried against two simulated terminals. Run it as any user; it
# works in one folder (first argument, default ./two-terminals) and leaves
# the files there. It ends with a purchase through each gateway and a check
# of each terminal with termprobe.
#
# The programs come from /usr/bin and the tables from /etc/orvan (the
# packages orvan, orvan-tools, orvan-termsim, orvan-gateway); ORVAN_BIN,
# ORVAN_ETC and ORVAN_DORVIX name others (a build tree, say). The terminals
# listen on 8001 and 8002, the gateways on 8781 and 8782; TERMINAL_PORTS and
# GATEWAY_PORTS choose others ("PORT1 PORT2").
set -eu

top=$(mkdir -p "${1:-two-terminals}" && cd "${1:-two-terminals}" && pwd)
bin=${ORVAN_BIN:-/usr/bin}
etc=${ORVAN_ETC:-/etc/orvan}
dorvix=${ORVAN_DORVIX:-}
if [ -z "$dorvix" ]; then
    for dorvix in /usr/lib/*/libdorvix.so.2 /usr/lib/libdorvix.so.2; do [ -e "$dorvix" ] && break; done
fi
terminal_ports=${TERMINAL_PORTS:-8001 8002}
gateway_ports=${GATEWAY_PORTS:-8781 8782}
port() { echo "$1" | cut -d' ' -f"$2"; }

# The terminals: the first on port 8001, the second on 8002 (TCP, PORT=ETH;
# for a serial terminal write PORT=/dev/ttyUSB1 and leave ADDR_IP/PORT_IP out).
for n in 1 2; do
    t=$top/t$n
    mkdir -p "$t/ini" "$t/work" "$t/exchange" "$t/gateway"
    cp "$etc/ops.ini" "$etc/rc_conv.ini" "$etc/rc_res.ini" "$t/ini/"

    cat > "$t/registry.ini" <<EOF
[HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library]
IniPath=$t/ini/
WorkPath=$t/work/
ExchangePath=$t/exchange/
LocationPath=$dorvix
EOF

    cat > "$t/ini/zudorur.ini" <<EOF
PORT=ETH
ADDR_IP=127.0.0.1
PORT_IP=$(port "$terminal_ports" $n)
TIMEOUT=300
OPERATION_INI_FILE=ops.ini
RESULT_FILE=rc.txt
EOF

    # The gateway of terminal n: its registry store, its own port, token
    # and journal.
    head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$t/gateway/token"
    chmod 600 "$t/gateway/token"
    cat > "$t/gateway/t$n.conf" <<EOF
name = t$n
registry = $t/registry.ini
listen = 127.0.0.1:$(port "$gateway_ports" $n)
token_file = $t/gateway/token
journal = $t/gateway/t$n.sqlite
EOF
done

# Two simulated terminals (a real shop has the devices instead).
"$bin/termsim" --terminal --quiet --listen "127.0.0.1:$(port "$terminal_ports" 1)" > "$top/termsim-1.out" 2>&1 &
sim1=$!
"$bin/termsim" --terminal --quiet --listen "127.0.0.1:$(port "$terminal_ports" 2)" > "$top/termsim-2.out" 2>&1 &
sim2=$!

# Two gateways, one for each terminal.
"$bin/orvan-gateway" --config "$top/t1/gateway/t1.conf" > "$top/gateway-1.out" 2> "$top/gateway-1.log" &
gw1=$!
"$bin/orvan-gateway" --config "$top/t2/gateway/t2.conf" > "$top/gateway-2.out" 2> "$top/gateway-2.log" &
gw2=$!
trap 'kill $gw1 $gw2 $sim1 $sim2 2>/dev/null; wait 2>/dev/null' EXIT
for out in "$top/gateway-1.out" "$top/gateway-2.out"; do
    i=0
    until grep -q '^listening on' "$out" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "a gateway did not start: $out" >&2; exit 1; }
        sleep 0.1
    done
done

# A purchase of 10.00 through each gateway: each reaches its own terminal.
# The answer to the start names the operation (Location); it is asked for
# until the terminal has ended it.
for n in 1 2; do
    auth="Authorization: Bearer $(cat "$top/t$n/gateway/token")"
    curl -sS -o /dev/null -D "$top/t$n/started.txt" -H "$auth" -H "Idempotency-Key: first-t$n" \
         -d '{"operation":1,"amount":1000,"currency":"643"}' "http://127.0.0.1:$(port "$gateway_ports" $n)/v1/operations"
    operation=$(sed -n 's/^Location: *//p' "$top/t$n/started.txt" | tr -d '\r')
    i=0
    while :; do
        curl -sS -H "$auth" "http://127.0.0.1:$(port "$gateway_ports" $n)$operation" > "$top/t$n/purchase.json"
        grep -q '"state":"\(running\|awaiting_operator\)"' "$top/t$n/purchase.json" || break
        i=$((i + 1)); [ $i -lt 600 ] || { echo "terminal $n: no end" >&2; exit 1; }
        sleep 0.1
    done
    echo "terminal $n: $(sed -n 's/.*"state":"\([a-z_]*\)".*/\1/p' "$top/t$n/purchase.json")," \
         "response code $(sed -n 's/.*"response_code":"\([0-9]*\)".*/\1/p' "$top/t$n/purchase.json")"
done

# termprobe and every other program take the terminal from ORVAN_REGISTRY.
for n in 1 2; do
    echo "termprobe --check on terminal $n: $(ORVAN_REGISTRY=$top/t$n/registry.ini "$bin/termprobe" --check)"
done
