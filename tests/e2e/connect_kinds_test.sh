#!/bin/bash
# Connect and disconnect through every kind of local proxy with the real
# programs: the first connect installs the helper after the approval, each
# connect points every enabled service at the proxy and leaves through that
# proxy's own exit address, and each disconnect puts the seeded settings back;
# after many cycles they are still the seed's.
#   connect_kinds_test.sh BUILD_DIR STATE_DIR
# Exits 77 (skipped) when the machine cannot make a sandbox, except under CI.
set -euo pipefail

source "$(dirname "$(readlink -f "$0")")/host_test_lib.sh" "$1" "$2"
"$sim" start >/dev/null
mode=$(cat "$TAVLUNE_SIM_STATE/run/mode")
launch
helper=/Library/PrivilegedHelperTools/com.tavlune.proxyhelper
check "no helper before the first connect" "absent" "$(inside test -e $helper && echo present || echo absent)"

# URL, exit address, where the three enabled services point while connected.
kinds=(
  "http://127.0.0.1:3128|127.0.1.1|web 127.0.0.1:3128 user=, secure 127.0.0.1:3128 user=, socks off"
  "http://tavlune:proxy-secret@127.0.0.1:3129|127.0.1.2|web 127.0.0.1:3129 user=tavlune, secure 127.0.0.1:3129 user=tavlune, socks off"
  "socks5://127.0.0.1:1080|127.0.1.3|web off, secure off, socks 127.0.0.1:1080 user="
  "socks5://tavlune:proxy-secret@127.0.0.1:1081|127.0.1.4|web off, secure off, socks 127.0.0.1:1081 user=tavlune"
  "socks5://127.0.0.1:1082|127.0.1.5|web off, secure off, socks 127.0.0.1:1082 user="
  "https://proxy.sim:8443|127.0.1.7|web off, secure proxy.sim:8443 user=, socks off"
)
# ssh's SOCKS4 server needs a root sshd, which only a root host has.
[ "$mode" = root ] && kinds+=("socks4://127.0.0.1:1083|127.0.1.6|web off, secure off, socks 127.0.0.1:1083 user=")

untouched="Office VPN: web off, secure off, socks off|Thunderbolt Bridge: web off, secure off, socks off"
seeded=$(view "$seed")
for entry in "${kinds[@]}"; do
  IFS='|' read -r url exit pointed <<<"$entry"
  # Each from the seed, whose kinds on three services were never typed in: an earlier
  # connect's host there would take the place of the seed's nothing.
  cp "$seed" "$preferences"
  rm -f "$(dirname "$preferences")/tavlune-sim-keychain.plist"
  check "$url: connect" "ok" "$(outcome connect "$url")"
  check "$url: services pointed at it" \
    "Ethernet: $pointed|$untouched|USB 10/100/1000 LAN: $pointed|Wi-Fi: $pointed" "$(live | paste -sd'|')"
  check "$url: exit address" "$exit" \
    "$(inside tavlune --json inspect | python3 -c 'import json,sys; print(json.load(sys.stdin)["ip"])')"
  check "$url: state and diagnostic recorded" "diagnostic snapshot state" "$(records)"
  check "$url: WebRTC policy in force" "disable_non_proxied_udp" \
    "$(sed -n 's:.*<string>\(.*\)</string>.*:\1:p' "$policy" 2>/dev/null)"
  check "$url: disconnect" "ok" "$(outcome disconnect)"
  check "$url: seeded settings back" "" "$(diff <(echo "$seeded") <(view) || true)"
  check "$url: records removed, policy gone" "|absent" "$(records)|$([ -e "$policy" ] && echo present || echo absent)"
done
check "the first connect installed the helper" "0:0 755" "$(inside stat -c '%u:%g %a' $helper 2>&1)"

# Many cycles: no setting drifts and nothing accumulates.
cycle() { [ "$(outcome connect socks5://127.0.0.1:1080)" = ok ] && [ "$(outcome disconnect)" = ok ]; }
cycle || fail "first cycle"
after_one=$(sha256sum <"$preferences")
for n in $(seq 15); do cycle || fail "cycle $n"; done
check "after many cycles: the seed's settings" "" "$(diff <(echo "$seeded") <(view) || true)"
check "after many cycles: the file as after the first" "$after_one" "$(sha256sum <"$preferences")"
check "still one helper process" "1" "$(inside pgrep -c -f "^$helper" || true)"

inside tavlune quit >/dev/null || fail "quit"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
