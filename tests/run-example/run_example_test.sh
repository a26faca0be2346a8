#!/usr/bin/env bash
# scripts/run-example as a user runs it, on the programs of a build tree:
# job folders of other shapes than the example, a client scenario, paths
# from the caller's folder, the timeout, and a machine without faketime.
# Each case works in folders of its own, so the cases run in parallel.
#   run_example_test.sh CASE SOURCE_DIR BUILD_DIR
set -uo pipefail
case_name=$1
src=$2
build=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"
# shellcheck source=bare_machine.sh
. "$here/bare_machine.sh"
if [ ! -x "$build/src/driver/tessaron" ]; then
  echo "skipped: $build holds no tessaron"
  exit 77
fi
tmp=$(mktemp -d /tmp/run-example-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
check_output=$tmp/out.txt

# run_example DIR ARGS...: runs it from DIR; sets status. The small guests
# end within a minute of their clock; a fast one keeps the runs short.
run_example() {
  local dir=$1
  shift
  (cd "$dir" && "$src/scripts/run-example" --build-dir "$build" --speed 20 --timeout 600 "$@") \
    >"$check_output" 2>&1 </dev/null
  status=$?
}

# The report of a job that finished cleanly with nothing to relay.
quiet_report() {
  has_match '^  run 1: exit status 0 after [0-9.]+ s: finished with status 0$'
  has_line "  trickles relayed to the client: 0"
  has_line "  intermediate uploads relayed to the client: 0"
  has_line "  announcements to the client: 0"
  has_line "  ok    the job ended as expected: finish with status 0 (exit status 0)"
  has_line "== the job ran as expected"
}

case $case_name in
  quiet_job)
    # No trickle, no upload: reported, not required.
    run_example "$tmp" "$here/jobs/quiet"
    status_is "$status" 0
    quiet_report
    ;;
  failing_guest)
    run_example "$tmp" "$here/jobs/failing"
    status_is "$status" 1
    has_match '^  run 1: exit status 1 after [0-9.]+ s: finished with status 1 \("the simulation diverged"\)$'
    has_line "  FAIL  the job did not end as expected: expected finish with status 0, saw finish with status 1 (exit status 1)"
    has_line "== the job did not run as expected (1 check(s) failed)"
    run_example "$tmp" --expect finish=1 "$here/jobs/failing"
    status_is "$status" 0
    has_line "  ok    the job ended as expected: finish with status 1 (exit status 1)"
    ;;
  quit_scenario)
    # The example job, with a scenario given from the caller's folder: the
    # client's quit means a temporary exit is the right ending, long before
    # the example's trickle and upload would come.
    cp "$here/quit-scenario.txt" "$tmp/quit.txt"
    run_example "$tmp" --scenario quit.txt
    status_is "$status" 0
    has_line "   expected: a temporary exit"
    has_match '^  run 1: exit status 0 after [0-9.]+ s: temporary exit, restart in 86400 s$'
    has_line "  trickles relayed to the client: 0"
    has_line "  ok    the job ended as expected: a temporary exit, delay 86400 s (exit status 0)"
    has_line "== the job ran as expected"
    ;;
  relative_job_dir)
    mkdir "$tmp/work"
    cp -r "$here/jobs/quiet" "$tmp/work/my-job"
    run_example "$tmp/work" my-job
    status_is "$status" 0
    has_match "^== running $tmp/work/my-job in "
    quiet_report
    ;;
  timeout)
    # The guest never ends: the timeout ends the run, which fails, and no
    # VM process outlives it.
    run_example "$tmp" --keep --timeout 30 "$here/jobs/endless"
    status_is "$status" 1
    has_match '^  run 1: .*\(timed out\) after [0-9.]+ s: '
    has_match '^  FAIL  the job did not end before the timeout: slot-runner stopped it at 30 s \(.*\)$'
    kept=$(sed -n 's/^slot and home kept in //p' "$check_output")
    if [ -z "$kept" ] || [ ! -f "$kept/home/vbox-sim-calls.log" ]; then
      fail_check "no kept home with vbox-sim's calls log"
    else
      while read -r pid; do
        # A zombie may linger unreaped; only a live process counts.
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null || true)
        if [ -n "$state" ] && [ "$state" != Z ] && grep -q VBoxHeadless "/proc/$pid/cmdline" 2>/dev/null; then
          fail_check "VM process $pid still running"
          kill -9 "$pid"
        fi
      done < <(awk -F'\t' '$2 == "VBoxHeadless" { print $1 }' "$kept/home/vbox-sim-calls.log")
      rm -rf "$kept"
    fi
    ;;
  installs_faketime)
    # A machine with everything but faketime: run-example says so, has
    # install-deps install it, and runs.
    bare_machine "$tmp/machine" awk sort tail wc mktemp dirname basename rm mkdir tee nproc
    echo 'g++ cmake ninja-build' | tr ' ' '\n' >"$STUB_STATE/installed"
    PATH=$machine_path run_example "$tmp" "$here/jobs/quiet"
    status_is "$status" 0
    has_line "== faketime missing: installing them with scripts/install-deps --run"
    has_line "install-deps: installing: faketime"
    quiet_report
    ;;
  *)
    echo "no case '$case_name'" >&2
    exit 2
    ;;
esac
finish_checks
