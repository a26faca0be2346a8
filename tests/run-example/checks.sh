# shellcheck shell=bash
# The checks the run-example and install-deps tests share; sourced. Each
# failed check says what was looked for, and finish_checks shows every
# output that failed a check, once, and sets the exit status.
checks_failed=0
check_output=""
failed_outputs=()

fail_check() {
  echo "FAIL: $*"
  checks_failed=$((checks_failed + 1))
  local seen
  for seen in "${failed_outputs[@]}"; do [ "$seen" != "$check_output" ] || return 0; done
  failed_outputs+=("$check_output")
}
# has_line TEXT: the output holds this whole line.
has_line() { grep -qxF -- "$1" "$check_output" || fail_check "no line '$1'"; }
# has_match REGEX: a line of the output matches this extended regex.
has_match() { grep -qE -- "$1" "$check_output" || fail_check "no line matching /$1/"; }
lacks_match() { ! grep -qE -- "$1" "$check_output" || fail_check "a line matches /$1/"; }
# status_is SEEN WANTED
status_is() { [ "$1" = "$2" ] || fail_check "exit status $1, wanted $2"; }

finish_checks() {
  local output
  [ "$checks_failed" = 0 ] || {
    for output in "${failed_outputs[@]}"; do
      echo "---- $output"
      cat "$output"
    done
    exit 1
  }
  echo "passed"
}
