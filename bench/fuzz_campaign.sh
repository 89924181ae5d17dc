#!/usr/bin/env bash
# The long fuzzing run: every fuzz target for --minutes (or --seconds) each (default 10 min),
# --jobs at a time (default 1), seeded from its committed corpus. Prints one table (runs, speed,
# coverage, corpus before and after, findings) and exits 1 when any target found a crash, a leak, a
# timeout or an out-of-memory. With --update-corpus, each committed corpus is replaced by the
# minimised union of itself and what the run found (libFuzzer's -merge), ready to commit.
#   bash bench/fuzz_campaign.sh [--minutes M | --seconds S] [--jobs J] [--only a,b]
#                               [--update-corpus] [--keep]
# Builds the fuzz preset first (and installs what it needs). Findings stay in the work folder,
# which is printed; replay one with build/fuzz/fuzz/NAME_fuzz FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=1
only=
update=0
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) seconds=$(($2 * 60)); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --update-corpus) update=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# libFuzzer reads a time of 0 as "no limit".
[[ $seconds -gt 0 ]] || { echo "the time must be at least one second" >&2; exit 2; }
bash scripts/deps.sh
bash scripts/build.sh fuzz >/dev/null
bin=build/fuzz/fuzz
work=$(mktemp -d /tmp/px800-fuzz.XXXXXX)
echo "work folder: $work"

targets=()
for target in "$bin"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  if [[ -n $only && ",$only," != *",$name,"* ]]; then continue; fi
  targets+=("$name")
done
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz target chosen" >&2; exit 2; }

run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/found" "$dir/artifacts"
  local seeds=fuzz/corpus/$name
  [[ -d $seeds ]] || seeds=
  # A finding ends the target's run; it is kept under artifacts/.
  nice -n 10 "$bin/${name}_fuzz" -max_total_time=$seconds -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/found" ${seeds:+"$seeds"} >"$dir/log" 2>&1 || echo $? >"$dir/status"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '| %-11s | %7s | %12s | %8s | %6s | %7s | %13s | %-24s |\n' target seconds runs "exec/s" cov ft corpus findings
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------- --------- -------------- ---------- -------- --------- --------------- --------------------------
for name in "${targets[@]}"; do
  dir=$work/$name
  log=$dir/log
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
  speed=$(grep -oE 'stat::average_exec_per_sec: +[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || echo '?')
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || echo '?')
  before=0
  [[ -d fuzz/corpus/$name ]] && before=$(find "fuzz/corpus/$name" -type f | wc -l)
  mkdir -p "$dir/merged"
  "$bin/${name}_fuzz" -merge=1 -timeout=10 -rss_limit_mb=2048 "$dir/merged" \
    $( [[ -d fuzz/corpus/$name ]] && echo "fuzz/corpus/$name" ) "$dir/found" >"$dir/merge.log" 2>&1
  after=$(find "$dir/merged" -type f | wc -l)
  findings=$(find "$dir/artifacts" -type f | sed 's|.*/||; s/-.*//' | sort | uniq -c | awk '{printf "%s%s %s", sep, $1, $2; sep=", "}')
  [[ -z $findings ]] && findings=none || failed=1
  printf '| %-11s | %7s | %12s | %8s | %6s | %7s | %5s → %5s | %-24s |\n' "$name" $seconds "$runs" "$speed" "$cov" "$ft" "$before" "$after" "$findings"
  if [[ $update -eq 1 ]]; then
    rm -rf "fuzz/corpus/$name"
    cp -r "$dir/merged" "fuzz/corpus/$name"
  fi
done
echo "cores: $(nproc), jobs at a time: $jobs"
if [[ $failed -eq 1 ]]; then
  echo "findings are in $work/*/artifacts" >&2
  exit 1
fi
[[ $keep -eq 1 ]] || rm -rf "$work"
