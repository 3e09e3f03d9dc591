#!/bin/sh
# Runs one test with a runtime folder of its own (single-instance locks and sockets), removed
# when the test ends, so that a test run leaves nothing behind and tests never meet.
dir=$(mktemp -d "${TMPDIR:-/tmp}/pixamoor-test-XXXXXX") || exit 1
chmod 700 "$dir"
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT
XDG_RUNTIME_DIR=$dir "$@"
