#!/usr/bin/env bash
# The terminal front end in a real terminal: runs terminal_demo in a detached
# tmux session of its own (own server socket, fixed size), types keys with
# `tmux send-keys`, and checks what the screen shows (`tmux capture-pane`) and
# what the screen reader stand-in said (its transcript). Every check polls a
# bounded number of times; none measures how long anything took.
#
# Usage: terminal_smoke.sh <terminal_demo> <orlavox.dll.so>
# Exit 0 passed, 1 failed, 77 skipped (no tmux).
set -u

demo=${1:?usage: terminal_smoke.sh <terminal_demo> <orlavox.dll.so>}
library=${2:?usage: terminal_smoke.sh <terminal_demo> <orlavox.dll.so>}

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed (scripts/setup.sh installs it)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/terminal-smoke.XXXXXX") || exit 1
socket="terminal-smoke-$$"
session=demo
transcript="$work/transcript.txt"

cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# The demo's command line, with its speech going to a transcript and a
# samples file (no sound card needed), and its exit status kept.
cat >"$work/run.sh" <<EOF
#!/bin/sh
ORLAVOCE_TRANSCRIPT='$transcript' ORLAVOCE_OUTPUT='samples:$work/samples.bin' ORLAVOCE_SAMPLES_SPEED=1000 \\
  '$demo' '$library' 2>'$work/stderr.txt'
echo \$? >'$work/status.tmp'
mv '$work/status.tmp' '$work/status'
EOF

screen=""
capture() { screen=$(tmux -L "$socket" capture-pane -p -t "$session" 2>/dev/null); }

fail() {
  echo "FAIL: $1"
  capture
  echo "---- screen ----"
  echo "$screen"
  echo "---- transcript ----"
  cat "$transcript" 2>/dev/null
  echo "---- demo's standard error ----"
  cat "$work/stderr.txt" 2>/dev/null
  exit 1
}

# Up to 20 s each; only a hung demo reaches that.
tries=200
pause() { sleep 0.1; }

shows() {
  for ((i = 0; i < tries; ++i)); do
    capture
    grep -qF -- "$1" <<<"$screen" && return 0
    pause
  done
  fail "the screen never showed '$1'"
}

hides() {
  for ((i = 0; i < tries; ++i)); do
    capture
    grep -qF -- "$1" <<<"$screen" || return 0
    pause
  done
  fail "the screen kept showing '$1'"
}

said() {
  for ((i = 0; i < tries; ++i)); do
    grep -F " speak " "$transcript" 2>/dev/null | grep -qF -- "$1" && return 0
    pause
  done
  fail "the reader never said '$1'"
}

keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }

tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 24 "sh '$work/run.sh'" ||
  fail "tmux could not start the demo"

# The dialog: the edit first, so it has the focus; the soft keys.
shows "Terminal demo"
shows "> ||"
shows "[ ] Speak turns"
shows "* Alpha"
shows "Info"
shows "Menu"
said "Terminal demo"

# A name typed into the edit in one burst, as a paste, ssh or a Braille
# keyboard sends it: capitals and letters beyond ASCII (typed characters)
# mixed with small letters, a space and digits (keys) keep their order.
name="Größe Straße 12"
keys -l "$name"
shows "> |$name|"

# Down to the check box, Down to the list, Down moves the list's selection;
# the reader says each.
keys Down
shows "> [ ] Speak turns"
said "Speak turns"
keys Down
shows "> * Alpha"
keys Down
shows "> * Bravo"
said "Bravo"

# Enter on the list: a message box over the dialog, read aloud; Enter closes it.
keys Enter
shows "You chose Bravo."
said "You chose Bravo."
keys Enter
hides "You chose Bravo."

# The right soft key (F2) opens the menu; Enter takes its first item, which
# turns the check box on.
keys F2
shows "Toggle check"
shows "About"
said "Toggle check"
keys Enter
hides "About"
shows "[x] Speak turns"
said "Speak turns on"

# A digit pressed short, then held long (Alt+digit): the key mapper's limits
# tell them apart by the key events' times.
keys 5
shows "Digit 5: short press"
said "Digit 5: short press"
keys M-7
shows "Digit 7: long press"
said "Digit 7: long press"

# The left soft key ("[" stands for F1) shows what the dialog holds.
keys -l "["
shows "Bravo is selected, the check box is"
shows "on, the name is \"$name\"."
said "Bravo is selected, the check box is on, the name is \"$name\"."
keys Enter
hides "Bravo is selected"

# Escape (the Back key) closes the dialog and the demo ends.
keys Escape
for ((i = 0; i < tries; ++i)); do
  [ -f "$work/status" ] && break
  pause
done
[ -f "$work/status" ] || fail "the demo did not end after Escape"
status=$(cat "$work/status")
[ "$status" = 0 ] || fail "the demo ended with $status"
said "Goodbye"
echo "PASS"
exit 0
