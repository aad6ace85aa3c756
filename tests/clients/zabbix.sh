# shellcheck shell=bash disable=SC2154  # work, silent and slow: set by check-clients
# Zabbix's pinger: a passive Zabbix proxy from its unpacked package, with a
# configuration of its own written into its SQLite database (one host, the
# simple checks icmpping, icmppingloss and icmppingsec on each test host: 3
# packets, 200 ms apart, a 500 ms time-out); its verdict is the first value
# it stored for each, icmppingsec to the nearest 10 ms.
#   zabbix_verdict FPING
zabbix_root=$work/root
zabbix_database() {
  local n=0 host i key type
  zcat "$zabbix_root/usr/share/zabbix-proxy-sqlite3/schema.sql.gz"
  echo "INSERT INTO hosts (hostid, host, name, status) VALUES (1, 'varnel', 'varnel', 0);"
  echo "INSERT INTO interface (interfaceid, hostid, main, type, useip, ip) VALUES (1, 1, 1, 1, 1, '127.0.0.1');"
  for host in "$@"; do
    n=$((n + 1))
    i=0
    # Each key with its value type: 3 unsigned, 0 float.
    for key in "icmpping[$host,3,200,,500] 3" "icmppingloss[$host,3,200,,500] 0" \
      "icmppingsec[$host,3,200,,500,avg] 0"; do
      i=$((i + 1))
      type=${key#* }
      key=${key% *}
      echo "INSERT INTO items (itemid, type, hostid, name, key_, delay, value_type, interfaceid)
        VALUES ($n$i, 3, 1, '$key', '$key', '5s', $type, 1);"
      echo "INSERT INTO item_rtdata (itemid) VALUES ($n$i);"
    done
  done
}

zabbix_verdict() {
  local fping=$1 dir proxy waited=0 hosts=(127.0.0.1 "$silent" "$slow")
  dir=$(mktemp -d)
  zabbix_database "${hosts[@]}" | sqlite3 "$dir/database"
  cat >"$dir/proxy.conf" <<CONFIG
ProxyMode=1
Hostname=varnel
Server=127.0.0.1
LogType=file
LogFile=$dir/log
PidFile=$dir/pid
SocketDir=$dir
DBName=$dir/database
FpingLocation=$fping
Fping6Location=$fping
StartPingers=1
AllowRoot=1
CONFIG
  "$zabbix_root/usr/sbin/zabbix_proxy" -f -c "$dir/proxy.conf" >/dev/null 2>&1 &
  proxy=$!
  # Until each item has a value, at most 30 s (its checks are every 5 s).
  while [ "$(sqlite3 "$dir/database" 'SELECT COUNT(DISTINCT itemid) FROM proxy_history' 2>/dev/null ||
    echo 0)" -lt $((${#hosts[@]} * 3)) ] && [ $waited -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -TERM "$proxy"
  wait "$proxy" || true
  sqlite3 -separator ' ' "$dir/database" "SELECT i.key_, h.value FROM proxy_history h
      JOIN items i ON i.itemid = h.itemid
      WHERE h.id IN (SELECT MIN(id) FROM proxy_history GROUP BY itemid) ORDER BY i.itemid" |
    awk '$1 ~ /^icmppingsec/ { $2 = sprintf("~%d ms", int($2 * 100 + 0.5) * 10) } { print }'
  rm -rf "$dir"
}
