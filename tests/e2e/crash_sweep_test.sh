#!/bin/bash
# The crash-point sweep: every flow that changes durable state (connect,
# connect over gateway leftovers, disconnect, the launch clean-up after a
# crash while connected, the
# termination, WebRTC protection switched on over an administrator's policy
# and over none, and switched off) runs once to count its crash points, then once per point
# with the program that passes it (TavluneDesktop or the helper) killed
# there. Once the programs run again (the application relaunched, the helper
# restarted by launchd's stand-in) and the user has done what follows the
# flow, the user's settings and the administrator's Chrome policy are back
# byte for byte and nothing is left behind. Prints the points swept per flow.
#   crash_sweep_test.sh BUILD_DIR STATE_DIR
# Exits 77 (skipped) when the machine cannot make a sandbox, except under CI.
set -euo pipefail

here=$(dirname "$(readlink -f "$0")")
source "$here/host_test_lib.sh" "$1" "$2"
source "$here/fault_lib.sh"
"$sim" start >/dev/null
launch

more_to_lose
before=$(view)
url=http://tavlune:proxy-secret@127.0.0.1:3129
check "connect, which installs the helper" ok "$(outcome connect $url)"
check "disconnect" ok "$(outcome disconnect)"
as_before "installed" "$before" "$admin"
save_machine

log=/var/log/tavlune-sim/crash-points.log
outside_log=$TAVLUNE_SIM_STATE/root$log
lines_of() { grep -c "^$1 " "$outside_log" 2>/dev/null || true; }  # PROGRAM

# Each flow: its start from rest, the flow itself (its answer in $answer),
# and what the user does next when the application lived through it.
connected() { [ "$(outcome connect "$@")" = ok ] || fail "$label: the connect before"; }
setup_connect() { :; }
run_connect() { answer=$(outcome connect $url); }
end_connect() { [ "$answer" != ok ] || check "$label: disconnect" ok "$(outcome disconnect)"; }
# Left by an earlier connection: switched off, never brought back. The take-
# over switches every kind of proxy of such a service off, automatic ones
# too, so they go where the user has none of those.
setup_takeover() {
  inside /usr/sbin/networksetup -setwebproxy Ethernet gw.tavlune.com 8080
  inside /usr/sbin/networksetup -setsecurewebproxy Ethernet GW.Tavlune.com 8443
}
run_takeover() { run_connect; }
end_takeover() { end_connect; }
setup_disconnect() { connected $url; }
run_disconnect() { answer=$(outcome disconnect); }
end_disconnect() { [ "$answer" = ok ] || check "$label: disconnect again" ok "$(outcome disconnect)"; }
setup_cleanup() {
  connected $url
  local pid
  pid=$(desktop_pid)
  inside kill -KILL "$pid"
  ends_within 10 "$pid" || fail "$label: TavluneDesktop survived SIGKILL"
}
run_cleanup() {  # the relaunch, with the switches meant for the application
  "$sim" open "${desktop_env[@]}" >/dev/null
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -le "$until" ] && [ -n "$(records)" ] && [ -n "$(desktop_pid)" ]; do sleep 0.2; done
}
setup_termination() { connected $url; }
run_termination() {
  local pid
  pid=$(desktop_pid)
  answer=$(inside tavlune quit 2>&1 || true)
  ends_within 30 "$pid" || fail "$label: TavluneDesktop still running after its quit"
}
setup_webrtc_on() { connected $url --no-webrtc-protection; }
run_webrtc_on() { answer=$(outcome webrtc on); }
end_webrtc_on() { check "$label: disconnect" ok "$(outcome disconnect)"; }
setup_webrtc_off() { connected $url; }
run_webrtc_off() { answer=$(outcome webrtc off); }
end_webrtc_off() { end_webrtc_on; }
setup_webrtc_on_fresh() {
  rm -f "$policy"
  connected $url --no-webrtc-protection
}
run_webrtc_on_fresh() { run_webrtc_on; }
end_webrtc_on_fresh() { end_webrtc_on; }

# One run of FLOW with the switches in desktop_env and helper_env: the
# application is started afresh (for the clean-up, the relaunch is), then
# the helper; each counts its points from its start.
run_once() {  # FLOW
  local flow=$1
  quit_desktop
  inside rm -f "$log"
  if [ "$flow" = cleanup ]; then launch; else launch "${desktop_env[@]}"; fi
  restart_helper "${helper_env[@]}"
  "setup_$flow"
  desktop_before=$(lines_of TavluneDesktop)
  helper_before=$(lines_of "$helper_name")
  "run_$flow"
}
# The programs started again where one died, what the user does next, then
# the machine must be as before.
settle() {  # FLOW
  check "$label: a helper answers" '{"ok":true,"version":2}' "$(ask ping)"
  if [ -z "$(desktop_pid)" ]; then
    launch
  elif declare -F "end_$1" >/dev/null; then
    "end_$1"
  fi
  # As the user interface would ask; a state the system no longer shows is cleaned up.
  inside tavlune status >/dev/null 2>&1 || true
  records_gone_within 30 || true
  local failed=$failures
  as_before "$label" "$before" "$policy_before"
  [ "$failures" = "$failed" ] || put_back "$policy_before"
}

total=0
# The last flow starts without the administrator's policy.
for flow in connect takeover disconnect cleanup termination webrtc_on webrtc_off webrtc_on_fresh; do
  label="$flow, counting"
  policy_before=$admin
  [ "$flow" != webrtc_on_fresh ] || policy_before=
  desktop_env=(TAVLUNE_CRASH_LOG=$log)
  helper_env=(TAVLUNE_CRASH_LOG=$log)
  run_once "$flow"
  desktop_points=$(($(lines_of TavluneDesktop) - desktop_before))
  helper_points=$(($(lines_of "$helper_name") - helper_before))
  desktop_offset=$desktop_before helper_offset=$helper_before
  points=$(grep -n . "$outside_log" | tail -n +$((desktop_before + helper_before + 1)) | cut -d: -f2- | paste -sd,)
  settle "$flow"
  [ "$desktop_points" -gt 0 ] && [ "$helper_points" -gt 0 ] || fail "$flow: no points counted"

  for program in TavluneDesktop "$helper_name"; do
    if [ "$program" = TavluneDesktop ]; then count=$desktop_points offset=$desktop_offset; else count=$helper_points offset=$helper_offset; fi
    for n in $(seq "$count"); do
      label="$flow, $program killed at its point $n of $count"
      at=(TAVLUNE_CRASH_LOG=$log "TAVLUNE_CRASH_AT=$program:$((offset + n))")
      if [ "$program" = TavluneDesktop ]; then desktop_env=("${at[@]}") helper_env=(); else desktop_env=() helper_env=("${at[@]}"); fi
      run_once "$flow"
      # The log holds the armed program's points only: it died at the N-th.
      check "$label: died there" "$((offset + n))" "$(lines_of "$program")"
      settle "$flow"
    done
  done
  echo "swept $flow: $((desktop_points + helper_points)) points (TavluneDesktop $desktop_points," \
    "helper $helper_points): $points"
  total=$((total + desktop_points + helper_points))
done
echo "swept $total crash points in all"

inside tavlune quit >/dev/null || fail "quit"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
