#!/bin/sh
# Mixed load on a seeded engine over loopback with wrk, and the engine's memory around it.
# Usage: bench/load/run.sh <path to hr-payroll-system> [seconds] [connections] [employees]
# Defaults: 60 s, 64 connections, 500 employees. Build the engine in Release first; run with
# `nice -n 10` on a shared machine. Needs wrk and curl (Debian packages wrk, curl).
# ROUNDS=n repeats the wrk run n times on the same engine (memory after each round), to tell
# memory the engine keeps for reuse from memory that keeps growing.
set -eu
engine=${1:?path to hr-payroll-system}
seconds=${2:-60}
connections=${3:-64}
employees=${4:-500}
here=$(cd "$(dirname "$0")" && pwd)
for tool in wrk curl; do
  command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install -y $tool)"; exit 1; }
done

root=$(mktemp -d)
port=$(( 20000 + $$ % 20000 ))
mkdir -p "$root/ui"
printf '<!doctype html><title>load</title>' > "$root/ui/index.html"
# Its own config folder, so the secrets key and suite files stay inside the temporary root; no
# outside service is reachable from the status checks the engine runs meanwhile.
XDG_CONFIG_HOME="$root/config" ALL_PROXY=http://127.0.0.1:9 \
  "$engine" --headless --root "$root" --port "$port" > "$root/engine.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$root"' EXIT
for _ in $(seq 100); do grep -q listening "$root/engine.log" && break; sleep 0.1; done
url=$(sed -n 's/.*listening at //p' "$root/engine.log")
[ -n "$url" ] || { cat "$root/engine.log"; exit 1; }
post() { curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d "$2" "${url}api/$1"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }

echo "Seeding $employees employees, a bulk payroll for 2026-01 and 100 advances for 2026-02..."
i=1
while [ $i -le "$employees" ]; do
  post employee "{\"staffNo\":\"EMP$(printf %04d $i)\",\"fullName\":\"Load Employee $i\",\"basicSalaryKES\":$(( 30000 + i * 97 % 90000 )),\"phone\":\"0712$(printf %06d $i)\",\"bankAccount\":\"01234$i\"}" >/dev/null
  i=$((i + 1))
done
post run-bulk-payroll '{"payrollMonth":"2026-01","paymentChannel":"Bank EFT"}' >/dev/null
i=1
while [ $i -le 100 ]; do
  post advance "{\"employeeId\":$i,\"advanceMonth\":\"2026-02\",\"reason\":\"Seed\",\"amountKES\":500}" >/dev/null
  i=$((i + 1))
done
state=$(curl -s "${url}api/state")
list() { printf '%s' "$state" | grep -o "\"$1\":\"[^\"]*\"" | sed "s/\"$1\":\\(\"[^\"]*\"\\)/\\1,/" | tr -d '\n'; }
cat > "$root/ids.lua" <<LUA
local employees = {}
for i = 1, $employees do employees[i] = i end
return {employees = employees, month = "2026-01", advance_month = "2026-02",
        payslips = {$(list payslipNo)}, advances = {$(list voucherNo)}}
LUA

# Resident memory in two parts: the heap and stacks (anonymous) and the database file pages the
# store maps into memory (file-backed, grows with the database, given back under pressure).
rss_split() { awk '/^RssAnon/ {a=$2} /^RssFile/ {f=$2} END {print "anonymous " a ", file " f}' "/proc/$pid/status"; }

sleep 2
before=$(rss)
split_before=$(rss_split)
( while kill -0 $pid 2>/dev/null; do rss; sleep 1; done ) > "$root/rss.log" 2>/dev/null &
sampler=$!
rounds=${ROUNDS:-1}
round=1
while [ $round -le "$rounds" ]; do
  echo "== round $round: wrk -t2 -c$connections -d${seconds}s --latency -s mixed.lua $url"
  HRP_LOAD_IDS="$root/ids.lua" wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s --latency \
    -s "$here/mixed.lua" "$url"
  sleep 5
  echo "Engine RSS (KiB) 5 s after round $round: $(rss)"
  round=$((round + 1))
done
peak=$(sort -n "$root/rss.log" | tail -1)
after5=$(rss)
sleep 25; after30=$(rss)
kill $sampler 2>/dev/null || true
echo "Engine RSS (KiB): before $before, peak $peak, 5 s after $after5, 30 s after $after30"
echo "Engine RSS split (KiB): before: $split_before; 30 s after: $(rss_split)"
echo "Database file (KiB) 30 s after: $(du -k "$root"/data/hr_payroll.sqlite3 2>/dev/null | awk '{s+=$1} END {print s}')"
echo "Engine threads 30 s after: $(awk '/^Threads/ {print $2}' /proc/$pid/status)"
