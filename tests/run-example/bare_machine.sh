# shellcheck shell=bash
# A machine that lacks what the tests say, for the scripts under test: a
# folder to be the whole PATH, with the stand-ins of stubs/ (dpkg, apt-get,
# apt-cache, sudo, id, cmake) and links to the few real programs named.
# Sourced; the stand-ins keep their state in $STUB_STATE.
stubs_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/stubs" && pwd)

# bare_machine DIR [--no-sudo] PROGRAM...: fills DIR/bin and DIR/state,
# exports STUB_STATE and STUB_PROGRAMS, and sets machine_path, the PATH to
# use.
bare_machine() {
  local dir=$1 stub program
  shift
  mkdir -p "$dir/bin" "$dir/state"
  : >"$dir/state/installed"
  for stub in "$stubs_dir"/*; do
    if [ "${1:-}" = --no-sudo ] && [ "$(basename "$stub")" = sudo ]; then continue; fi
    ln -s "$stub" "$dir/bin/"
  done
  [ "${1:-}" != --no-sudo ] || shift
  # What every script here runs.
  for program in bash env sed grep head cat "$@"; do
    ln -s "$(command -v "$program")" "$dir/bin/$program"
  done
  export STUB_STATE=$dir/state STUB_PROGRAMS=$dir/bin
  # shellcheck disable=SC2034 # read by the script that sources this
  machine_path=$dir/bin
}
