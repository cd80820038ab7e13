#!/usr/bin/env bash
# Runs every fuzz harness for TIME seconds (default 60) from its seed corpus (and its
# dictionary, <name>.dict, when there is one) and prints
# executions per second and coverage for each. Findings go to BUILD/fuzz-artifacts/; the
# growing corpora to BUILD/fuzz-corpus/ (the seeds in tests/fuzz/corpus stay as they are).
#   tests/fuzz/run-all.sh [TIME] [BUILD]     BUILD defaults to build/fuzz
# Build first (see tests/fuzz/CMakeLists.txt, or let scripts/test do it).
# Exits non-zero when any harness found something.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
time="${1:-60}"
build="$(cd "${2:-$root/build/fuzz}" && pwd)" || exit 2
targets="${KORVANE_FUZZ_TARGETS:-replycodec rows settingsini localmaps announcements messagemenu simcommand}"

# The harnesses' scratch files, in memory when possible.
scratch_parent=/dev/shm
[ -w "$scratch_parent" ] || scratch_parent="${TMPDIR:-/tmp}"
export KORVANE_FUZZ_SCRATCH="$(mktemp -d "$scratch_parent/korvane-fuzz-run-XXXXXX")"
trap 'rm -rf "$KORVANE_FUZZ_SCRATCH"' EXIT

failed=()
summary=()
for target in $targets; do
  binary="$build/tests/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "Missing $binary: build the fuzz_all target first" >&2; exit 2; }
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  echo "== fuzz_$target for ${time}s"
  # The first folder takes new inputs; the seeds are only read.
  "$binary" "$corpus" "$here/corpus/$target" "${dict[@]}" -max_total_time="$time" \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$log" 2>&1
  status=$?
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")"
  execs="$(sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<<"$done_line")"
  runs="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    grep -E 'ERROR|Check failed|runtime error|SUMMARY|Test unit written' "$log" | head -20
    summary+=("$(printf '%-14s FAILED (see %s)' "$target" "$log")")
  else
    summary+=("$(printf '%-14s cov: %-6s exec/s: %-8s runs: %s' "$target" "${cov:-?}" \
      "${execs:-?}" "${runs:-?}")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
