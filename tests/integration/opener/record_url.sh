#!/bin/sh
# Stands in for the desktop's browser and mail program in the opener test: writes how many
# arguments it got and each of them, NUL-terminated, to a new file in $OPENER_RECORD_DIR.
# While a file named "hold" is in that folder it waits (up to 30 s) before recording.
dir=${OPENER_RECORD_DIR:?OPENER_RECORD_DIR is not set}
tries=0
while [ -e "$dir/hold" ] && [ "$tries" -lt 600 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
tmp="$dir/.partial.$$"
{
    printf '%s\n' "$#"
    for arg in "$@"; do printf '%s\0' "$arg"; done
} >"$tmp"
mv "$tmp" "$dir/record.$$"
