#!/bin/bash
# Taking settings back with the real programs: after TavluneDesktop is killed
# while connected, its next launch restores every restorable setting exactly;
# a quit while connected restores before the process ends; user defaults
# damaged while connected lose nothing (the snapshot's second copy restores,
# and the status says the settings are still Tavlune's until it has); an
# administrator's own Chrome policy comes back byte for byte, and their edit
# made while the protection is on stays.
#   recovery_test.sh BUILD_DIR STATE_DIR
# Exits 77 (skipped) when the machine cannot make a sandbox, except under CI.
set -euo pipefail

source "$(dirname "$(readlink -f "$0")")/host_test_lib.sh" "$1" "$2"
"$sim" start >/dev/null

more_to_lose
before=$(view)
restored() {  # LABEL: every restorable setting, the records and the policy as before the connect
  check "$1: settings as before" "" "$(diff <(echo "$before") <(view) || true)"
  check "$1: no records" "" "$(records)"
  check "$1: administrator's policy byte for byte" "same" "$(cmp -s "$admin" "$policy" && echo same || echo differs)"
}
gone() {  # PID: waits up to 10 s for the host's process PID to end
  for _ in $(seq 100); do inside kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# Killed while connected: nothing runs at the kill; the next launch takes it back.
launch
check "connect" "ok" "$(outcome connect http://tavlune:proxy-secret@127.0.0.1:3129)"
check "our policy in force" "differs" "$(cmp -s "$admin" "$policy" && echo same || echo differs)"
pid=$(desktop_pid)
inside kill -KILL "$pid"
gone "$pid" || fail "TavluneDesktop survived SIGKILL"
check "after the kill: still pointed at the proxy" "web 127.0.0.1:3129 user=tavlune" \
  "$(live | sed -n 's/^Wi-Fi: \(web [^,]*\),.*/\1/p')"
check "after the kill: records kept" "diagnostic snapshot state" "$(records)"
launch
for _ in $(seq 100); do [ -z "$(records)" ] && break; sleep 0.1; done
restored "next launch"
check "next launch: status" "Not connected." "$(inside tavlune status 2>&1)"

# A quit while connected: the answer to the quit comes after the take-back.
check "connect again" "ok" "$(outcome connect socks5://tavlune:proxy-secret@127.0.0.1:1081)"
pid=$(desktop_pid)
check "quit" "TavluneDesktop has quit." "$(inside tavlune quit 2>&1)"
restored "quit while connected"
gone "$pid" && echo "ok: TavluneDesktop ended" || fail "TavluneDesktop still running after its quit"

# WebRTC protection switched by hand, over the administrator's policy.
launch
check "connect without WebRTC protection" "ok" \
  "$(outcome connect socks5://127.0.0.1:1080 --no-webrtc-protection)"
check "administrator's policy left alone" "same" "$(cmp -s "$admin" "$policy" && echo same || echo differs)"
for step in on on off on; do
  [ "$(outcome webrtc $step)" = ok ] || fail "webrtc $step"
done
check "ours after switching on twice" "disable_non_proxied_udp" "$(grep -o disable_non_proxied_udp "$policy")"
check "disconnect" "ok" "$(outcome disconnect)"
restored "disconnect after WebRTC switching"

# User defaults damaged while connected: read as empty, state and snapshot
# gone from them. The snapshot's second copy still has the user's settings;
# the first take-back is made to fail, so the status must say so.
defaults_file=$TAVLUNE_SIM_STATE/root/Users/alex/Library/Preferences/com.tavlune.desktop.plist
copy="$TAVLUNE_SIM_STATE/root/Users/alex/Library/Application Support/Tavlune/proxy-snapshot.copy"
check "connect before the damage" "ok" "$(outcome connect http://127.0.0.1:3128)"
echo 0 >"$TAVLUNE_SIM_STATE/settings/networksetup-failure"
printf 'not a property list' >"$defaults_file"
check "damaged defaults: status" "Not connected, but the proxy settings are still Tavlune's: taking them back has not \
finished (it is retried; tavlune disconnect tries now)." "$(inside tavlune status 2>&1)"
check "damaged defaults: disconnect" "ok" "$(outcome disconnect)"
check "damaged defaults: settings as before" "" "$(diff <(echo "$before") <(view) || true)"
check "damaged defaults: administrator's policy" "same" "$(cmp -s "$admin" "$policy" && echo same || echo differs)"
check "damaged defaults: no copy left" "absent" "$([ -e "$copy" ] && echo present || echo absent)"
check "damaged defaults: status after" "Not connected." "$(inside tavlune status 2>&1)"
rm -f "$defaults_file"

# The administrator edits the policy while the protection is on: their edit
# stays, and only our key goes back to their earlier value.
check "connect over the administrator's policy" "ok" "$(outcome connect socks5://127.0.0.1:1080)"
python3 -c 'import plistlib, sys
p = plistlib.load(open(sys.argv[1], "rb"))
p["BookmarkBarEnabled"] = True
plistlib.dump(p, open(sys.argv[1], "wb"))' "$policy"
check "disconnect after the edit" "ok" "$(outcome disconnect)"
check "their edit kept, our key taken back" \
  "BookmarkBarEnabled=True HomepageLocation=https://intranet.corp.example/ WebRtcIPHandlingPolicy=default_public_interface_only" \
  "$(python3 -c 'import plistlib, sys
print(" ".join("%s=%s" % kv for kv in sorted(plistlib.load(open(sys.argv[1], "rb")).items())))' "$policy")"
check "no backup or marker" "" "$(ls -A "$TAVLUNE_SIM_STATE/root/Library/Application Support/Tavlune" 2>/dev/null)"

inside tavlune quit >/dev/null || fail "quit"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
