#!/usr/bin/env bash
# scripts/install-deps on machines that lack different things, through the
# stand-ins of stubs/: what it installs, how (sudo only when not root,
# apt-get update only when it installs), and what it says.
#   install_deps_test.sh SOURCE_DIR
set -uo pipefail
src=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"
# shellcheck source=bare_machine.sh
. "$here/bare_machine.sh"
tmp=$(mktemp -d /tmp/install-deps-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# Every package of the test suite's set on this amd64 stand-in machine.
all_packages="g++ cmake ninja-build faketime libtsan2 libgtest-dev libgmock-dev googletest clang
clang-format valgrind groff-base dpkg-dev libclang-rt-14-dev g++-multilib libfaketime:i386"

# machine NAME [--no-sudo]: a fresh stand-in machine; sets bin and state.
machine() {
  bare_machine "$tmp/$1" "${@:2}"
  bin=$machine_path
  state=$STUB_STATE
  check_output=$tmp/$1/out.txt
}
# installed PACKAGE...: the machine has these.
installed() { printf '%s\n' "$@" >>"$state/installed"; }
# install_deps ARGS...: runs it on the machine; sets status.
install_deps() {
  PATH=$bin "$src/scripts/install-deps" "$@" >"$check_output" 2>&1
  status=$?
}
# calls_are TEXT: what the machine's apt-get, dpkg and sudo were asked.
calls_are() {
  local seen
  seen=$(cat "$state/calls" 2>/dev/null)
  [ "$seen" = "$1" ] || fail_check "calls were:
$seen
wanted:
$1"
}

# Nothing missing: nothing said, nothing run, not even an update.
machine complete
# shellcheck disable=SC2086 # one package a word
installed $all_packages
echo i386 >"$state/foreign"
install_deps
status_is "$status" 0
calls_are ""
[ ! -s "$check_output" ] || fail_check "it said something with nothing to install"

# Not root: sudo for every change, the i386 architecture added for the
# 32-bit library, the lists read, then only what is missing installed.
machine user-with-sudo
mapfile -t present < <(echo "$all_packages" | tr ' ' '\n' | grep -vxE 'faketime|clang|libclang-rt-14-dev|libfaketime:i386')
installed "${present[@]}"
export STUB_UID=1000
install_deps
unset STUB_UID
status_is "$status" 0
has_line "install-deps: not root, so apt-get runs through sudo"
has_line "install-deps: adding the i386 architecture (for the 32-bit build's libraries)"
has_line "install-deps: installing: faketime clang libclang-rt-14-dev libfaketime:i386"
calls_are "sudo dpkg --add-architecture i386
dpkg --add-architecture i386
sudo apt-get update
apt-get update
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends faketime clang libclang-rt-14-dev libfaketime:i386
apt-get install -y --no-install-recommends faketime clang libclang-rt-14-dev libfaketime:i386"

# The run command's set as root: cmake alone, none of the test suite's.
machine run-set
installed g++ ninja-build faketime
install_deps --run
status_is "$status" 0
has_line "install-deps: installing: cmake"
lacks_match "sudo"
calls_are "apt-get update
apt-get install -y --no-install-recommends cmake"

# Neither root nor sudo: says what is missing and how to get it, runs nothing.
machine no-sudo --no-sudo
installed g++ cmake ninja-build
export STUB_UID=1000
install_deps --run
unset STUB_UID
status_is "$status" 1
has_line "install-deps: missing: faketime"
has_line "install-deps: not root and no sudo here: run this as root, or install them with apt-get."
calls_are ""

# A distribution whose CMake is older than the presets need.
machine old-cmake
installed g++ cmake ninja-build faketime
STUB_CMAKE_VERSION=3.22.1 install_deps --run
status_is "$status" 1
has_line "install-deps: CMake 3.22.1 is too old: tessaron needs CMake 3.25 or newer."

finish_checks
