#!/bin/bash
# The completions made from the programs' --help offer their options, files after an option
# that takes a file, and nothing after one that takes another value.
# Usage: bash-completion.sh FOLDER-WITH-THE-COMPLETIONS
set -u
folder=$(cd "$1" && pwd) || exit 1
failures=0 passed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/password.txt" "$work/alerts.txt"
cd "$work" || exit 1
# compopt works only inside a completion bash runs itself.
compopt() { :; }

# expect PROGRAM "WORDS BEFORE" CURRENT "EXPECTED REPLIES"
expect() {
    local program=$1 before=$2 current=$3 expected=$4
    local -a COMP_WORDS COMPREPLY
    read -r -a COMP_WORDS <<<"$program $before"
    COMP_WORDS+=("$current")
    local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local function=_${program//-/_}
    "$function"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $program $before $current: got [$got], expected [$expected]"
        failures=$((failures + 1))
    fi
}

source "$folder/pravel-alerts.bash" || exit 1
source "$folder/pravel-alert-server.bash" || exit 1

expect pravel-alerts "" --pass "--password-file "
expect pravel-alerts "" --he "--headless --help --help-all "
expect pravel-alerts "--headless --password-file" "" "alerts.txt password.txt "
expect pravel-alerts "--headless --password-file" "pa" "password.txt "
expect pravel-alerts "--server" "" " "
expect pravel-alerts "--headless --user" "tr" " "
expect pravel-alert-server "" --rep "--replay "
expect pravel-alert-server "--replay" "al" "alerts.txt "
expect pravel-alert-server "--port" "" " "
expect pravel-alert-server "" --http "--http-port "

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
