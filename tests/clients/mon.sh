# shellcheck shell=bash disable=SC2154  # work, silent and slow: set by check-clients
# mon's fping.monitor: the hosts it says are down, slow (-s) and its status.
#   mon_verdict FPING
mon_verdict() {
  local status=0 out
  out=$(PATH="$(dirname "$1"):$PATH" perl "$work/root/usr/lib/mon/mon.d/fping.monitor" \
    -r 1 -t 300 -s 20 127.0.0.1 "$silent" "$slow" 2>/dev/null) || status=$?
  # The first line names the failures; the slow hosts follow their heading,
  # up to the next.
  echo "status $status: $(head -n1 <<<"$out")"
  awk '/^slow hosts/ { slow = 1; next } /^[a-z]/ { slow = 0 }
    slow && /^[0-9]/ { print "slow", $1 }' <<<"$out"
}
