#!/usr/bin/env bash
# Crash-consistency trials: the real engine is killed with SIGKILL at a random moment of a long
# operation (bulk payroll, a run of advance requests, a backup run, a restore), started again,
# and its database checked: integrity, whole payslips whose amounts add up, advance balances equal
# to issued less recovered, no document number used twice, every acknowledged advance still
# there, a restore that left either the old or the new records, and a second bulk run that pays
# exactly the employees not yet paid.
#
#   bench/crash/crash_trials.sh --engine build/crash/hr-payroll-system [--employees 5000]
#       [--trials 24] [--seed 1] [--work DIR] [--keep]
#
# Needs bash, curl, sqlite3, awk and md5sum. Exit status 0 when every trial passed.
set -u

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/crash/crash_lib.sh
source "$SCRIPT_DIR/crash_lib.sh"

ENGINE=""
EMPLOYEES=5000
TRIALS=24
SEED=1
WORK=""
KEEP=0
MONTH="2026-12"
PASSPHRASE="crash-trial-pass"

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --engine) ENGINE=$2; shift 2 ;;
    --employees) EMPLOYEES=$2; shift 2 ;;
    --trials) TRIALS=$2; shift 2 ;;
    --seed) SEED=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) usage ;;
  esac
done
[ -x "$ENGINE" ] || { log "--engine must name the hr-payroll-system binary"; usage; }
for tool in curl sqlite3 awk md5sum; do
  command -v "$tool" >/dev/null || { log "$tool is required"; exit 2; }
done
ENGINE=$(cd "$(dirname "$ENGINE")" && pwd)/$(basename "$ENGINE")
if [ -z "$WORK" ]; then
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/hrp-crash.XXXXXX")
else
  mkdir -p "$WORK"
fi
WORK=$(cd "$WORK" && pwd)
mkdir -p "$WORK/home" "$WORK/xdg"
RANDOM=$SEED

FAILURES=0
cleanup() {
  kill_engine
  if [ "$KEEP" = 1 ] || [ "$FAILURES" != 0 ]; then
    log "work folder kept: $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# A kill moment in 0..LIMIT ms, drawn from the seed and the trial number.
random_ms() {
  awk -v s="$SEED" -v t="$1" -v limit="$2" 'BEGIN { srand(s * 1009 + t); printf "%d", rand() * limit }'
}

fresh_root() {
  local root="$WORK/$1"
  rm -rf "$root"
  cp -a "$WORK/template" "$root"
  rm -f "$root"/engine-*.log
  printf '%s' "$root"
}

fail() {
  log "  FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

BULK_BODY="{\"payrollMonth\":\"$MONTH\"}"
BACKUP_BODY="{\"passphrase\":\"$PASSPHRASE\"}"

# full_bulk ROOT: pays the whole month with the engine running; the reply must pay everyone.
full_bulk() {
  local code processed
  code=$(post /api/run-bulk-payroll "$BULK_BODY" "$1/bulk.json")
  processed=$(json_value "$1/bulk.json" processedCount)
  [ "$code" = 200 ] && [ "$processed" = "$EMPLOYEES" ] && return 0
  fail "bulk payroll answered $code, processed ${processed:-none}"
  return 1
}

# rerun_bulk ROOT PAID: the month's bulk run again after the crash pays exactly the EMPLOYEES-PAID
# employees still unpaid and leaves every active employee with one payslip. Sets RERUN.
rerun_bulk() {
  local root=$1 paid=$2 code processed skipped error expected=$((EMPLOYEES - $2))
  code=$(post /api/run-bulk-payroll "$BULK_BODY" "$root/rerun.json")
  processed=$(json_value "$root/rerun.json" processedCount)
  skipped=$(json_value "$root/rerun.json" skippedCount)
  error=$(json_value "$root/rerun.json" error)
  if [ "$expected" = 0 ]; then
    RERUN="none due"
    case $code:$error in
      400:DUPLICATE\ MONTH\ GUARD*) ;;
      *) fail "second bulk run with everyone paid answered $code: $error" ;;
    esac
  else
    RERUN="paid $processed"
    [ "$code" = 200 ] && [ "$processed" = "$expected" ] && [ "$skipped" = "$paid" ] ||
      fail "second bulk run answered $code: paid ${processed:-?} skipped ${skipped:-?}," \
           "expected $expected and $paid"
  fi
  local left
  left=$(unpaid_or_double "$root")
  [ "$left" = 0 ] || fail "$left employees without exactly one payslip for $MONTH"
}

# verify ROOT WHEN: the invariants of invariants.sql; failures are named in CHECKS.
verify() {
  local broken
  if broken=$(check_invariants "$1"); then return 0; fi
  fail "invariants $2: $broken"
  CHECKS="$CHECKS $broken"
}

# kill_during ROOT DELAY PATH BODY: starts the request in the background, kills the engine after
# DELAY ms and sets OP to whether the request had already been answered 200 ("done") or not
# ("cut"). Not run in a subshell: the engine must be killed and reaped by the shell that started it.
kill_during() {
  local root=$1 delay=$2
  (post "$3" "$4" "$root/op.json" >"$root/op.code") &
  local client=$!
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill_engine
  wait "$client" 2>/dev/null
  DELAY=$delay
  OP=cut
  [ "$(cat "$root/op.code" 2>/dev/null)" = 200 ] && OP=done
  return 0
}

# --- The template: a seeded payroll and one backup copy of it -------------------------------

START_MS=$(now_ms)
log "work folder $WORK, engine $ENGINE"
log "seeding $EMPLOYEES employees through the API..."
TEMPLATE="$WORK/template"
mkdir -p "$TEMPLATE"
start_engine "$TEMPLATE" || { fail "engine did not start"; exit 1; }
read -r SEEDED_EMPLOYEES SEEDED_ADVANCES SEEDED_ATTENDANCE <<<"$(seed_payroll "$TEMPLATE" "$EMPLOYEES")"
[ "$SEEDED_EMPLOYEES" = "$EMPLOYEES" ] || { fail "only $SEEDED_EMPLOYEES employees seeded"; exit 1; }
code=$(post /api/quelvo/backup/run-now "$BACKUP_BODY" "$WORK/backup-a.json")
COPY_A=$(json_value "$WORK/backup-a.json" fileName)
[ "$code" = 200 ] && [ -n "$COPY_A" ] || { fail "template backup answered $code"; exit 1; }
stop_engine
# The configuration keeps the template's own backup folder by its full path; without it every copy
# of the template backs up into its own root folder.
rm -f "$TEMPLATE/data/quelvo_backup_config.json"
TEMPLATE_FP=$(fingerprint "$TEMPLATE")
CHECKS=""
verify "$TEMPLATE" "after seeding"
log "seeded: $SEEDED_EMPLOYEES employees, $SEEDED_ADVANCES open advances," \
    "$SEEDED_ATTENDANCE attendance logs; backup copy $COPY_A ($(($(now_ms) - START_MS)) ms)"

# --- Calibration: each operation once, uninterrupted, to size the kill windows ------------------

ADVANCE_REQUESTS=$((EMPLOYEES < 1500 ? EMPLOYEES : 1500))
CAL=$(fresh_root calibration)
start_engine "$CAL" || { fail "engine did not start"; exit 1; }
t0=$(now_ms); full_bulk "$CAL"; BULK_MS=$(($(now_ms) - t0))
mkdir -p "$CAL/adv"
advance_loop_config 0 "$ADVANCE_REQUESTS" "$EMPLOYEES" "$CAL/adv" >"$CAL/adv.curl"
t0=$(now_ms); CAL_ADVANCES=$(run_batch "$CAL/adv.curl"); ADVANCE_MS=$(($(now_ms) - t0))
t0=$(now_ms); code=$(post /api/quelvo/backup/run-now "$BACKUP_BODY" "$CAL/backup.json")
BACKUP_MS=$(($(now_ms) - t0))
[ "$code" = 200 ] || fail "calibration backup answered $code"
t0=$(now_ms)
code=$(post /api/quelvo/backup/restore "{\"passphrase\":\"$PASSPHRASE\",\"filePath\":\"$COPY_A\"}" \
         "$CAL/restore.json")
RESTORE_MS=$(($(now_ms) - t0))
[ "$code" = 200 ] || fail "calibration restore answered $code"
[ "$(fingerprint "$CAL")" = "$TEMPLATE_FP" ] || fail "a finished restore does not give the copy's records"
verify "$CAL" "after calibration"
stop_engine
log "calibration: bulk $BULK_MS ms, $ADVANCE_REQUESTS advance requests $ADVANCE_MS ms" \
    "($CAL_ADVANCES issued), backup $BACKUP_MS ms, restore $RESTORE_MS ms"

# --- Trials ---------------------------------------------------------------------------------

# Half of the trials cut a bulk run; the short form (4 trials) meets each moment once.
KINDS=(bulk advance backup restore bulk bulk restore bulk)
ROWS=()

trial_bulk() {
  local t=$1 root delay
  root=$(fresh_root "trial-$t")
  start_engine "$root" || return 1
  delay=$(random_ms "$t" "$BULK_MS")
  kill_during "$root" "$delay" /api/run-bulk-payroll "$BULK_BODY"
  start_engine "$root" || { fail "engine did not start after the kill"; return 1; }
  local paid
  paid=$(paid_count "$root")
  STATE="paid $paid/$EMPLOYEES"
  verify "$root" "after restart"
  rerun_bulk "$root" "$paid"
  verify "$root" "after second bulk run"
}

trial_advance() {
  local t=$1 root delay
  root=$(fresh_root "trial-$t")
  start_engine "$root" || return 1
  mkdir -p "$root/adv"
  advance_loop_config "$t" "$ADVANCE_REQUESTS" "$EMPLOYEES" "$root/adv" >"$root/adv.curl"
  delay=$(random_ms "$t" "$ADVANCE_MS")
  (run_batch "$root/adv.curl" >/dev/null) &
  local client=$!
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill_engine
  wait "$client" 2>/dev/null
  DELAY=$delay
  OP=cut
  start_engine "$root" || { fail "engine did not start after the kill"; return 1; }
  local acked rows stored lost=0
  acked=$(grep -c '^200$' "$root/adv.curl.codes")
  [ "$acked" = "$ADVANCE_REQUESTS" ] && OP=done
  rows=$(acknowledged_advances "$root/adv" "$t" "$EMPLOYEES")
  if [ -n "$rows" ]; then
    lost=$(sql "$root" "WITH acked(ref, voucher, emp, amount) AS (VALUES ${rows%,})
      SELECT count(*) FROM acked a LEFT JOIN salary_advances s ON s.ref_code = a.ref
      WHERE s.voucher_no IS NULL OR s.voucher_no <> a.voucher OR s.employee_id <> a.emp
         OR abs(s.amount_kes - a.amount) > 0.001;")
  fi
  stored=$(sql "$root" "SELECT count(*) FROM salary_advances WHERE ref_code LIKE 'CRASH-T$t-%';")
  STATE="acked $acked, stored $stored"
  [ "$lost" = 0 ] || fail "$lost acknowledged advances missing or changed after the crash"
  # One client sends one request at a time: at most the one cut off is stored unacknowledged.
  [ "$stored" -ge "$acked" ] && [ "$stored" -le $((acked + 1)) ] ||
    fail "$stored advances stored for $acked acknowledged"
  verify "$root" "after restart"
  rerun_bulk "$root" 0
  verify "$root" "after bulk run"
}

trial_backup() {
  local t=$1 root delay before
  root=$(fresh_root "trial-$t")
  start_engine "$root" || return 1
  full_bulk "$root" || return 1
  before=$(fingerprint "$root")
  # Past the run's length too, so some kills find the copy written and it must restore whole.
  delay=$(random_ms "$t" $((BACKUP_MS * 5 / 4)))
  kill_during "$root" "$delay" /api/quelvo/backup/run-now "$BACKUP_BODY"
  start_engine "$root" || { fail "engine did not start after the kill"; return 1; }
  [ "$(fingerprint "$root")" = "$before" ] || fail "a backup run changed the records"
  verify "$root" "after restart"
  local config="$root/data/quelvo_backup_config.json" copy name copies=0
  if [ -e "$config" ] && [ "$(sqlite3 :memory: "SELECT json_valid(CAST(readfile('$config') AS TEXT));")" != 1 ]; then
    fail "backup configuration is not whole JSON"
  fi
  # Every copy the folder lists must open and restore the records as they were when it was made.
  for copy in "$root"/backups/*.qlvbkp; do
    name=${copy##*/}
    [ "$name" = "$COPY_A" ] && continue
    copies=$((copies + 1))
    code=$(post /api/quelvo/backup/restore \
             "{\"passphrase\":\"$PASSPHRASE\",\"filePath\":\"$name\"}" "$root/restore.json")
    [ "$code" = 200 ] || fail "copy $name left by the cut run does not restore ($code)"
    [ "$(fingerprint "$root")" = "$before" ] || fail "copy $name restores other records"
  done
  STATE="new copies $copies"
  verify "$root" "after restoring the new copy"
  rerun_bulk "$root" "$EMPLOYEES"
}

trial_restore() {
  local t=$1 root delay before after
  root=$(fresh_root "trial-$t")
  start_engine "$root" || return 1
  full_bulk "$root" || return 1
  before=$(fingerprint "$root")
  # Past the restore's length too, so some kills come after its commit.
  delay=$(random_ms "$t" $((RESTORE_MS * 5 / 4)))
  kill_during "$root" "$delay" /api/quelvo/backup/restore \
    "{\"passphrase\":\"$PASSPHRASE\",\"filePath\":\"$COPY_A\"}"
  start_engine "$root" || { fail "engine did not start after the kill"; return 1; }
  after=$(fingerprint "$root")
  verify "$root" "after restart"
  local paid
  paid=$(paid_count "$root")
  if [ "$after" = "$before" ]; then
    STATE="old records"
  elif [ "$after" = "$TEMPLATE_FP" ]; then
    STATE="copy's records"
  else
    STATE="MIXED"
    fail "after a cut restore the records are neither the old ones nor the copy's"
  fi
  # The safety copy of the records from before the restore is whole or absent, never torn.
  local safety="$root/data/hr_payroll.sqlite3.pre_restore.bak"
  if [ -e "$safety" ] && [ "$(sqlite3 "file:$safety?immutable=1" 'PRAGMA integrity_check;' 2>&1)" != ok ]; then
    fail "the safety copy made before the restore is damaged"
  fi
  rerun_bulk "$root" "$paid"
  verify "$root" "after bulk run"
}

# sweep_check ROOT: working files the cut run left (a snapshot or restore copy, a half-written
# archive or safety copy) must go with the next backup and restore once abandoned. They are made
# two hours old here, then a backup run and a restore of its copy must leave none behind and
# the records unchanged. Sets SWEPT.
sweep_check() {
  local root=$1 before code name left
  SWEPT=$(leftover_files "$root")
  [ "$SWEPT" = 0 ] && return 0
  [ -n "$ENGINE_PID" ] || start_engine "$root" || return 1
  leftover_list "$root" | while IFS= read -r file; do touch -d '2 hours ago' "$file"; done
  before=$(fingerprint "$root")
  code=$(post /api/quelvo/backup/run-now "$BACKUP_BODY" "$root/sweep.json")
  name=$(json_value "$root/sweep.json" fileName)
  [ "$code" = 200 ] || fail "backup run after the trial answered $code"
  code=$(post /api/quelvo/backup/restore \
           "{\"passphrase\":\"$PASSPHRASE\",\"filePath\":\"$name\"}" "$root/sweep-restore.json")
  [ "$code" = 200 ] || fail "restore after the trial answered $code"
  [ "$(fingerprint "$root")" = "$before" ] || fail "backup and restore after the trial changed the records"
  left=$(leftover_files "$root")
  SWEPT="$SWEPT->$left"
  [ "$left" = 0 ] || fail "$left working files of the cut run still there: $(leftover_list "$root" | tr '\n' ' ')"
}

for ((t = 1; t <= TRIALS; t++)); do
  kind=${KINDS[$(((t - 1) % ${#KINDS[@]}))]}
  log "trial $t: $kind"
  before_failures=$FAILURES
  CHECKS="" STATE="" RERUN="" OP="" DELAY="" SWEPT=""
  root="$WORK/trial-$t"
  "trial_$kind" "$t"
  sweep_check "$root"
  stop_engine
  reports=$(sanitizer_reports "$root")
  [ -z "$reports" ] || fail "sanitizer reports in $reports"
  result=ok
  [ "$FAILURES" = "$before_failures" ] || result=FAIL
  ROWS+=("$(printf '%-3s %-8s %6s %-5s %-22s %-10s %-9s %s' "$t" "$kind" "$DELAY" "$OP" \
             "$STATE" "${RERUN:--}" "$SWEPT" "$result${CHECKS:+ $CHECKS}")")
  [ "$result" = ok ] && [ "$KEEP" = 0 ] && rm -rf "$root"
done

printf '\nCrash trials: %s employees, seed %s, month %s\n' "$EMPLOYEES" "$SEED" "$MONTH"
printf 'operation lengths: bulk %s ms, %s advances %s ms, backup %s ms, restore %s ms\n\n' \
  "$BULK_MS" "$ADVANCE_REQUESTS" "$ADVANCE_MS" "$BACKUP_MS" "$RESTORE_MS"
printf '%-3s %-8s %6s %-5s %-22s %-10s %-9s %s\n' "#" "moment" "kill@ms" "op" "state at restart" \
  "2nd bulk" "leftover" "checks"
for row in "${ROWS[@]}"; do printf '%s\n' "$row"; done
printf '\n%s trials, %s failed checks, %s s in all\n' "$TRIALS" "$FAILURES" \
  "$((($(now_ms) - START_MS) / 1000))"
[ "$FAILURES" = 0 ]
