#!/usr/bin/env bash
# The main job, on a fresh Debian 12 machine: installs what is needed, builds,
# boots the simulated macOS host and, inside it, connects through a local proxy
# with `tavlune`, shows what changed, and takes it all back.
#   scripts/demo.sh                  build in build/, host state in build/sim-host (reset each run)
#   TAVLUNE_BUILD=DIR scripts/demo.sh
#   TAVLUNE_DEMO_SKIP_BUILD=1 scripts/demo.sh   again, without installing or building
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TAVLUNE_BUILD:-build}
export TAVLUNE_SIM_BUILD=$build
export TAVLUNE_SIM_STATE=${TAVLUNE_SIM_STATE:-$build/sim-host}
sim=sim/host/tavlune-sim
proxy=${TAVLUNE_DEMO_PROXY:-socks5://tavlune:proxy-secret@127.0.0.1:1081}

# Bold headings only where a terminal shows them.
if [ -t 1 ] && [ "${TERM:-dumb}" != dumb ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
host() { "$sim" run "$@"; }
# The machine's proxy settings as networksetup reports them, one line per service and kind.
settings() {
  host /bin/bash -c '
    for service in Wi-Fi Ethernet "USB 10/100/1000 LAN"; do
      for kind in webproxy securewebproxy socksfirewallproxy; do
        /usr/sbin/networksetup -get$kind "$service" | awk -F": " -v s="$service" -v k="$kind" "
          /^Enabled/ {e = \$2} /^Server/ {h = \$2} /^Port/ {p = \$2}
          END {
            at = h == \"\" ? \"\" : h \":\" p
            printf \"  %-20s %-19s %s\\n\", s, k, e == \"Yes\" ? \"on   \" at : (at == \"\" ? \"off\" : \"off  (\" at \")\")
          }"
      done
    done'
}
chrome_policy() {
  host /bin/bash -c '
    f="/Library/Managed Preferences/com.google.Chrome.plist"
    if [ -e "$f" ]; then echo "  $f:"; sed "s/^/    /" "$f"; echo; else echo "  (no $f)"; fi'
}

if [ "${TAVLUNE_DEMO_SKIP_BUILD:-}" != 1 ]; then
  step "Installing packages and building ($build)"
  scripts/setup.sh
  # The programs only: the demo needs no tests or benchmarks (scripts/test.sh turns them back on).
  cmake -S . -B "$build" -G Ninja -DTAVLUNE_PROGRAMS_ONLY=ON -DTAVLUNE_CRASH_POINTS=OFF >/dev/null
  cmake --build "$build" -j "${TAVLUNE_JOBS:-$(nproc)}"
  scripts/no_crash_points.sh "$build"
fi

step "Booting the simulated macOS host"
"$sim" reset >/dev/null
trap '"$sim" stop >/dev/null 2>&1 || true' EXIT
"$sim" start
"$sim" set-approval approve
echo "Local proxies inside the host:"
"$sim" proxies | sed 's/^/  /'

step "Proxy settings before"
settings

if [ ! -x "$build/TavluneDesktop.app/Contents/MacOS/TavluneDesktop" ] || [ ! -x "$build/cli/tavlune" ]; then
  step "TavluneDesktop or tavlune is not built yet"
  echo "The host is ready; what the application would see through the proxy $proxy:"
  host /usr/bin/curl -sS --proxy "${proxy/socks5:/socks5h:}" https://ipwho.is/
  echo
  exit 0
fi

step "Starting TavluneDesktop inside the host"
"$sim" open
for _ in $(seq 50); do host tavlune status >/dev/null 2>&1 && break; sleep 0.2; done

step "tavlune connect $proxy (the first connect installs the helper after the approval)"
host tavlune connect "$proxy"

step "tavlune status"
host tavlune status

step "tavlune inspect (exit address, operator, location, speed)"
host tavlune inspect

step "Proxy settings while connected"
settings

step "tavlune webrtc on"
host tavlune webrtc on
chrome_policy

step "tavlune webrtc off"
host tavlune webrtc off
chrome_policy

step "tavlune disconnect"
host tavlune disconnect
host tavlune status

step "Proxy settings after"
settings

host tavlune quit >/dev/null 2>&1 || true
step "Done; the host is stopped"
