# shellcheck shell=bash disable=SC2154  # work, silent and slow: set by check-clients
# netdata's fping.plugin: the charts and dimensions it sends netdata, and the
# share of packets returned per host. It runs as netdata starts it (update
# every second) for 7.5 s: its time-out of 5 s holds the first reports of a
# run whose replies come in its launchers' reports, each at its launcher's
# end. Since fping 5.2 a chart's title no longer names its host, as
# varnel-ping follows: 5.1's titles are cut down to 5.2's.
#   netdata_verdict FPING
netdata_verdict() {
  local config
  config=$(mktemp -d)
  printf 'fping="%s"\nhosts="127.0.0.1 %s"\n' "$1" "$silent" >"$config/fping.conf"
  NETDATA_USER_CONFIG_DIR=$config NETDATA_STOCK_CONFIG_DIR=$work/root/usr/lib/netdata/conf.d \
    timeout -s TERM 7.5 bash "$work/root/usr/lib/netdata/plugins.d/fping.plugin" 1 2>/dev/null |
    awk '/^CHART/ { sub(/ for host [^\047]*\047/, "\047") }
      /^CHART|^DIMENSION/ { print } /^SET returned/ { returned[++n] = $4 }
      END { print "returned", returned[n - 1], returned[n] }'
  rm -rf "$config"
}
