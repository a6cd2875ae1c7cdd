#!/bin/sh
# Load test of the live engine on loopback with wrk: GET /api/state (small database), POST
# /api/run-payslip refusals, and GET / (a static file) for comparison.
# Usage: bench/load_test.sh <path to hr-payroll-system> [seconds] [connections]
set -eu
engine=${1:?path to hr-payroll-system}
seconds=${2:-20}
connections=${3:-32}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install -y wrk)"; exit 1; }

root=$(mktemp -d)
port=$(( 20000 + $$ % 20000 ))
mkdir -p "$root/ui"
printf '<!doctype html><title>load</title>' > "$root/ui/index.html"
"$engine" --headless --root "$root" --port "$port" > "$root/engine.log" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$root"' EXIT
for _ in $(seq 100); do grep -q listening "$root/engine.log" && break; sleep 0.1; done
url=$(sed -n 's/.*listening at //p' "$root/engine.log")

for i in 1 2 3; do
  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
    -d "{\"staffNo\":\"EMP00$i\",\"fullName\":\"Load Test $i\",\"basicSalaryKES\":50000}" \
    "${url}api/employee"
done

cat > "$root/refusal.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"employeeId":999,"payrollMonth":"2026-11"}'
LUA

echo "== GET /api/state"
wrk -t2 -c"$connections" -d"${seconds}s" --latency "${url}api/state"
echo "== POST /api/run-payslip (refused: unknown employee)"
wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$root/refusal.lua" "${url}api/run-payslip"
echo "== GET / (static file)"
wrk -t2 -c"$connections" -d"${seconds}s" --latency "$url"
