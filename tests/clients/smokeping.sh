# shellcheck shell=bash disable=SC2154  # work, silent and slow: set by check-clients
# SmokePing's daemon with its FPing and FPingContinuous probes on the test
# network's hosts, from SmokePing's unpacked package; its verdict is what it
# wrote to its RRDs: per host, the pings lost and the median to the nearest
# 10 ms.
#   smokeping_verdict FPING
smokeping_root=$work/root
smokeping_config() {
  local dir=$1 fping=$2 probe=$3 step=$4 pings=$5 etc=$smokeping_root/etc/smokeping
  shift 5
  mkdir -p "$dir/data" "$dir/images" "$dir/run"
  cat <<CONFIG
*** General ***
owner = varnel-launch tests
contact = root@localhost
mailhost = localhost
cgiurl = http://localhost/smokeping.cgi
imgcache = $dir/images
imgurl = images
datadir = $dir/data
piddir = $dir/run
smokemail = $etc/smokemail
tmail = $etc/tmail
offset = 0%
*** Database ***
step = $step
pings = $pings
AVERAGE 0.5 1 100
*** Presentation ***
template = $etc/basepage.html
+ overview
width = 600
height = 50
range = 10h
+ detail
width = 600
height = 200
"Last 3 Hours" 3h
*** Probes ***
+ $probe
binary = $fping
*** Targets ***
probe = $probe
menu = Top
title = varnel-launch tests
CONFIG
  local n=0 host
  for host in "$@"; do
    n=$((n + 1))
    printf '+ host%d\nmenu = %s\ntitle = %s\nhost = %s\n' "$n" "$host" "$host" "$host"
  done
}

# The last update of each target's RRD: loss and median (seconds).
smokeping_rrds() {
  local probe=$1 dir=$2 n=0 host
  shift 2
  for host in "$@"; do
    n=$((n + 1))
    rrdtool lastupdate "$dir/data/host$n.rrd" | awk -v probe="$probe" -v host="$host" '
      /^[0-9]+:/ {
        median = $4 == "U" ? "none" : sprintf("~%d ms", int($4 * 100 + 0.5) * 10)
        printf "%s %s: %s lost, median %s\n", probe, host, $3, median
      }'
  done
}

smokeping_verdict() {
  local fping=$1 dir hosts=(127.0.0.1 "$silent" "$slow")
  local smokeping=(perl "$smokeping_root/usr/sbin/smokeping")
  export PERL5LIB=$smokeping_root/usr/share/perl5
  dir=$(mktemp -d)
  # FPing: one round in debug mode, 5 pings per host.
  smokeping_config "$dir/fping" "$fping" FPing 10 5 "${hosts[@]}" >"$dir/fping.config"
  "${smokeping[@]}" --config="$dir/fping.config" --debug >"$dir/fping.log" 2>&1 ||
    { cat "$dir/fping.log" >&2; return 1; }
  smokeping_rrds FPing "$dir/fping" "${hosts[@]}"
  # FPingContinuous keeps one fping -l running and reads it every step; its
  # first round only starts it. Rounds fall on whole multiples of the step:
  # stopped midway between the second and the third, the RRDs hold the
  # second round's.
  local step=6 now
  smokeping_config "$dir/continuous" "$fping" FPingContinuous "$step" 4 "${hosts[@]}" \
    >"$dir/continuous.config"
  # The first round is the first whole multiple at least 2 s away, so that
  # SmokePing has started by then.
  local stop
  now=$(date +%s.%N)
  stop=$(awk -v now="$now" -v step="$step" 'BEGIN {
    first = (int(now / step) + 1) * step
    if (first - now < 2) first += step
    print first + step * 1.5 - now }')
  timeout -s TERM "$stop" "${smokeping[@]}" \
    --config="$dir/continuous.config" --nodaemon --debug-daemon >"$dir/continuous.log" 2>&1 || true
  smokeping_rrds FPingContinuous "$dir/continuous" "${hosts[@]}"
  rm -rf "$dir"
}
