# Shared pieces of the crash trials (sourced by crash_trials.sh): starting, stopping and killing
# the engine, talking to its API with curl, seeding a payroll, and reading the database back with
# the sqlite3 command-line shell. Needs bash, curl, sqlite3 and awk; nothing else.
#
# Expects ENGINE (the hr-payroll-system binary), WORK (a scratch folder), MONTH (YYYY-MM),
# PASSPHRASE and SCRIPT_DIR to be set by the caller.

log() { printf '%s\n' "$*" >&2; }

# --- The engine ---------------------------------------------------------------------------

ENGINE_PID=""
BASE_URL=""
ENGINE_STARTS=0

# start_engine ROOT: starts the engine headless on ROOT and waits until it answers. The engine
# falls back to the next free port by itself; the port it really took is read from its first line.
start_engine() {
  local root=$1
  ENGINE_STARTS=$((ENGINE_STARTS + 1))
  local out="$root/engine-$ENGINE_STARTS.log"
  local port=$((20000 + (RANDOM % 30000)))
  # Outside services point at a closed loopback port: the engine's own status check stays local.
  HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/xdg" QUELVO_API_BASE="http://127.0.0.1:9" \
    ALL_PROXY="http://127.0.0.1:9" "$ENGINE" --headless --root "$root" --port "$port" \
    >"$out" 2>&1 &
  ENGINE_PID=$!
  BASE_URL=""
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$ENGINE_PID" 2>/dev/null; then
      log "engine exited at start-up:"; cat "$out" >&2
      ENGINE_PID=""
      return 1
    fi
    BASE_URL=$(grep -o 'listening at http://127\.0\.0\.1:[0-9]*' "$out" | head -n 1 |
               sed 's/^listening at //')
    if [ -n "$BASE_URL" ] &&
       curl -s --noproxy '*' -o /dev/null --max-time 5 "$BASE_URL/api/quelvo/info"; then
      return 0
    fi
    sleep 0.05
  done
  log "engine did not answer within 60 s"
  kill_engine
  return 1
}

# The normal way out: SIGTERM runs the engine's own shutdown (server stopped, store closed).
stop_engine() {
  [ -n "$ENGINE_PID" ] || return 0
  kill -TERM "$ENGINE_PID" 2>/dev/null
  wait "$ENGINE_PID" 2>/dev/null
  ENGINE_PID=""
}

# The crash: no shutdown code runs, open files and a half-done transaction are left as they are.
kill_engine() {
  [ -n "$ENGINE_PID" ] || return 0
  # Grouped so the shell's own "Killed" job notice goes nowhere.
  { kill -KILL "$ENGINE_PID" && wait "$ENGINE_PID"; } 2>/dev/null
  ENGINE_PID=""
}

# Engine logs of ROOT that hold a sanitizer report (an ASan/UBSan build prints them there).
sanitizer_reports() {
  grep -l -e 'ERROR: AddressSanitizer' -e 'ERROR: LeakSanitizer' -e 'runtime error:' \
    "$1"/engine-*.log 2>/dev/null
}

# --- HTTP -----------------------------------------------------------------------------------
# Every request goes straight to the engine on loopback: a proxy set in the environment (the test
# runner points ALL_PROXY at a closed port to keep the engine's own traffic local) is bypassed.

# post PATH JSON OUTFILE: prints the status code (000 when the engine went away).
post() {
  printf '%s' "$2" | curl -s --noproxy '*' -o "$3" -w '%{http_code}' --max-time 900 \
    -H 'Content-Type: application/json' --data-binary @- "$BASE_URL$1"
}

# json_value FILE KEY: one member of a JSON reply, read with SQLite's own JSON functions.
json_value() {
  [ -s "$1" ] || return 0
  sqlite3 -batch -noheader :memory: \
    "SELECT json_extract(CAST(readfile('$1') AS TEXT), '\$.$2');" 2>/dev/null
}

# run_batch CONFIG: sends every request of a curl config file in one curl process and prints the
# number of 200 replies. Each request's status code is appended to CONFIG.codes.
run_batch() {
  curl -s --max-time 900 -K "$1" >"$1.codes" 2>/dev/null
  grep -c '^200$' "$1.codes"
}

# batch_entry PATH JSON [OUTFILE]: one request block of a curl config (JSON without newlines).
batch_entry() {
  local body=${2//\\/\\\\}
  body=${body//\"/\\\"}
  printf 'url = "%s%s"\nnoproxy = "*"\nheader = "Content-Type: application/json"\ndata = "%s"\n' \
    "$BASE_URL" "$1" "$body"
  printf 'output = "%s"\nwrite-out = "%%{http_code}\\n"\nnext\n' "${3:-/dev/null}"
}

# --- The database ---------------------------------------------------------------------------

db_path() { printf '%s/data/hr_payroll.sqlite3' "$1"; }

# sql ROOT TEXT: runs SQL on the database of ROOT (the engine may be running: WAL readers are fine).
sql() {
  sqlite3 -batch -noheader -separator '|' -cmd '.timeout 10000' "$(db_path "$1")" "$2"
}

# check_invariants ROOT: prints "name=count" for every invariant that does not hold; status 1 then.
check_invariants() {
  local failed
  failed=$(sqlite3 -batch -noheader -separator '|' -cmd '.timeout 10000' "$(db_path "$1")" \
             ".read $SCRIPT_DIR/invariants.sql" 2>&1 |
           awk -F'|' 'NF != 2 || $2 != 0 { printf "%s%s=%s", sep, $1, $2; sep = " " }')
  [ -z "$failed" ] && return 0
  printf '%s' "$failed"
  return 1
}

# fingerprint ROOT: one digest over every row of the payroll tables and the id counters.
fingerprint() {
  local table
  for table in hr_settings employees salary_advances attendance_logs payslips sqlite_sequence; do
    printf '== %s\n' "$table"
    sql "$1" "SELECT * FROM $table ORDER BY rowid;"
  done | md5sum | cut -c1-12
}

# paid_count ROOT: payslips of MONTH.
paid_count() { sql "$1" "SELECT count(*) FROM payslips WHERE payroll_month = '$MONTH';"; }

# unpaid_or_double ROOT: active employees without exactly one payslip for MONTH.
unpaid_or_double() {
  sql "$1" "SELECT count(*) FROM employees e WHERE e.is_active = 1 AND (SELECT count(*) FROM
            payslips p WHERE p.employee_id = e.id AND p.payroll_month = '$MONTH') <> 1;"
}

# Working files a run leaves behind only when it is cut short: temporary names of atomic writes,
# snapshot and restore copies.
leftover_list() {
  find "$1/data" "$1/backups" "$1/updates" -maxdepth 1 -type f \
    \( -name '*.tmp_*' -o -name 'snap_*' -o -name 'restore_*' \) 2>/dev/null
}
leftover_files() { leftover_list "$1" | wc -l; }

# --- Seeding --------------------------------------------------------------------------------

# seed_payroll ROOT COUNT: with the engine running on ROOT, registers COUNT employees, issues an
# open advance to two in five of them and records unpaid absences for MONTH for three in ten,
# all through the API. Prints "employees advances attendance" (requests answered 200).
seed_payroll() {
  local root=$1 count=$2 config="$WORK/seed.curl"
  awk -v n="$count" -v seed="$SEED" 'BEGIN {
      srand(seed);
      split("Finance,Operations,Sales,Field Services,Warehouse,Administration", dept, ",");
      for (i = 1; i <= n; i++) {
        basic = 15000 + int(rand() * 3700) * 50;
        house = int(rand() * 400) * 50;
        transport = int(rand() * 100) * 50;
        printf "{\"staffNo\":\"EMP%05d\",\"fullName\":\"Employee %d Wanjiru\",", i, i;
        printf "\"jobTitle\":\"Officer\",\"deptName\":\"%s\",\"kraPin\":\"A%09dZ\",", dept[1 + i % 6], i;
        printf "\"shaNo\":\"SHA%08d\",\"nssfNo\":\"NS%08d\",\"phone\":\"07%08d\",", i, i, i;
        printf "\"bankAccount\":\"0100%08d\",\"payChannel\":\"%s\",", i, (i % 3 ? "Bank EFT" : "M-Pesa");
        printf "\"basicSalaryKES\":%d,\"houseAllowanceKES\":%d,\"transportAllowanceKES\":%d}\n",
               basic, house, transport;
      }
    }' | while IFS= read -r body; do batch_entry /api/employee "$body"; done >"$config"
  local employees advances attendance
  employees=$(run_batch "$config")

  sql "$root" "SELECT id, monthly_gross_kes FROM employees WHERE id % 5 < 2 ORDER BY id;" |
    awk -F'|' -v month="$MONTH" -v seed="$SEED" 'BEGIN { srand(seed + 1) } {
        amount = int($2 * (0.05 + rand() * 0.30) / 100) * 100;
        if (amount < 100) amount = 100;
        printf "{\"employeeId\":%d,\"advanceMonth\":\"%s\",\"amountKES\":%d,", $1, month, amount;
        printf "\"reason\":\"School fees\",\"refCode\":\"SEED-ADV-%d\"}\n", $1;
      }' | while IFS= read -r body; do batch_entry /api/advance "$body"; done >"$config"
  advances=$(run_batch "$config")

  sql "$root" "SELECT id FROM employees WHERE id % 10 IN (2, 5, 8) ORDER BY id;" |
    awk -v month="$MONTH" '{
        away = 1 + $1 % 3;
        printf "{\"employeeId\":%d,\"payrollMonth\":\"%s\",\"daysWorked\":%d,", $1, month, 22 - away;
        printf "\"paidLeaveDays\":0,\"unpaidAbsentDays\":%d,\"notes\":\"Unpaid leave\"}\n", away;
      }' | while IFS= read -r body; do batch_entry /api/attendance "$body"; done >"$config"
  attendance=$(run_batch "$config")
  printf '%s %s %s' "$employees" "$advances" "$attendance"
}

# advance_loop_config TRIAL COUNT EMPLOYEES DIR: a curl config of COUNT advance requests, each with
# its own reference CRASH-T<trial>-<i>, whose replies land in DIR/adv_<i>.json.
advance_loop_config() {
  local trial=$1 count=$2 employees=$3 dir=$4
  awk -v n="$count" -v e="$employees" -v t="$trial" -v month="$MONTH" 'BEGIN {
      for (i = 1; i <= n; i++) {
        id = 1 + (i * 7919) % e;
        printf "%d {\"employeeId\":%d,\"advanceMonth\":\"%s\",\"amountKES\":%d,", i, id, month,
               100 + (i % 10) * 50;
        printf "\"reason\":\"Emergency\",\"refCode\":\"CRASH-T%d-%d\"}\n", t, i;
      }
    }' | while read -r i body; do batch_entry /api/advance "$body" "$dir/adv_$i.json"; done
}

# acknowledged_advances DIR TRIAL EMPLOYEES: SQL rows (ref, voucher, employee, amount) of every
# advance whose 200 reply reached the client; the engine promised these, so they must survive.
acknowledged_advances() {
  local dir=$1 trial=$2 employees=$3 file i voucher
  for file in "$dir"/adv_*.json; do
    [ -s "$file" ] || continue
    voucher=$(grep -o '"voucherNo":"[^"]*"' "$file" | head -n 1 | cut -d'"' -f4)
    [ -n "$voucher" ] || continue
    i=${file##*/adv_}
    i=${i%.json}
    printf "('CRASH-T%s-%s','%s',%d,%d)," "$trial" "$i" "$voucher" \
      $((1 + (i * 7919) % employees)) $((100 + (i % 10) * 50))
  done
}
