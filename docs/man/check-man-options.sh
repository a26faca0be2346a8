#!/bin/sh
# check-man-options.sh GROFF PAGE literals|table SOURCE...
#
# Fails when an option a program reads has no entry in the OPTIONS section of
# its manual page, so that a new option cannot ship undocumented. The options
# are the sources' "--name" string literals (literals), or those and the rows
# of an option table, {"name", FLAG|TEXT|INT|NUMBER, ...} (table). A SOURCE
# that is a folder stands for its .cc files, tests left out.
set -eu
groff=$1
page=$2
kind=$3
shift 3

sources=""
for s in "$@"; do
  if [ -d "$s" ]; then
    for f in "$s"/*.cc; do
      case $f in *_test.cc) ;; *) sources="$sources $f" ;; esac
    done
  else
    sources="$sources $s"
  fi
done

# shellcheck disable=SC2086 # the list is split on purpose
options=$( (grep -ho '"--[A-Za-z][A-Za-z0-9_-]*"' $sources | tr -d '"' || true
  if [ "$kind" = table ]; then
    grep -hoE '\{"[A-Za-z][A-Za-z0-9_-]*", (FLAG|TEXT|INT|NUMBER)' $sources |
      sed 's/^{"\([^"]*\)".*/--\1/'
  fi) | sort -u)
if [ -z "$options" ]; then
  echo "$page: no options found in$sources" >&2
  exit 1
fi

# The rendered section as one line: a tag that wraps stays findable.
section=$("$groff" -man -Tascii -P-c -P-b -P-o -P-u "$page" 2>/dev/null |
  awk '/^OPTIONS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on' | tr -s ' \n' '  ')

missing=0
for option in $options; do
  if ! printf ' %s \n' "$section" | grep -qE -e "[^A-Za-z0-9_-]$option([^A-Za-z0-9_-])"; then
    echo "$(basename "$page"): no entry in OPTIONS for $option" >&2
    missing=1
  fi
done
exit $missing
