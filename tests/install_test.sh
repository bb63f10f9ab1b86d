#!/bin/sh
# An install whose libexec directory is not the default one: the installed
# producer finds the installed template there and makes working launchers.
# Usage: install_test.sh SOURCE_DIR CMAKE GENERATOR
set -eu
source="$1"
cmake="$2"
generator="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DCMAKE_INSTALL_LIBEXECDIR=lib/odd > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$cmake" --build "$work/build" --parallel > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$cmake" --install "$work/build" --prefix "$work/prefix" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }

test -x "$work/prefix/lib/odd/zarvogen/zarvo"
"$work/prefix/bin/zarvogen" create "$work/greet" /bin/echo hello
output=$("$work/greet" world)
if [ "$output" = "hello world" ]; then
    echo "1 passed, 0 failed"
else
    echo "the launcher printed '$output'"
    echo "0 passed, 1 failed"
    exit 1
fi
