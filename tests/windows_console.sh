#!/bin/sh
# The Windows programs in a real console, as a sysop sees them: wine's
# console drawn on a terminal (a tmux pane of its own server), the screen
# captured and compared with the Linux programs' UTF-8 output of the same
# runs; then Ctrl-C typed into the console once a progress line shows on
# a large board, on Windows and on Linux alike, and a rerun.
#
# The console's code page is set to 437 first: bytes written to a console
# handle as bytes (a broken console path) would then be read as code page
# 437 and show the frame's UTF-8 as "ΓòÉ", so a screen equal to the UTF-8
# output shows that the text went through WriteConsoleW.
# usage: windows_console.sh WINDOWS_BUILD NATIVE_BUILD (KEEP=1 keeps the work directory)
set -eu
win=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed (see the README's set-up line): the console is not tested"
  exit 77
fi
work=$(mktemp -d)
sock=$work/tmux.sock
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# UTF-8 on both sides (wine draws its console on the terminal in the
# locale's character set), one fixed day, and a terminal for tmux's panes.
unset LANG LC_CTYPE
export LC_ALL=C.UTF-8 TZ=UTC DRAVELOK_TODAY=2040-03-01 TERM="${TERM:-xterm}"
printf 'set -g history-limit 500000\nset -g remain-on-exit on\n' >"$work/tmux.conf"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# console NAME DIR COMMAND...: COMMAND in DIR, in a console pane of its
# own 200 columns wide; its exit status goes to NAME.status as it ends.
# The shell keeps an interrupt for itself (trap) so that it outlives the
# program it started and says how that ended.
console() {
  name=$1
  dir=$2
  shift 2
  {
    echo "cd '$dir' || exit"
    echo "trap : INT"
    printf '%s ' "$@"
    echo
    echo "echo \$? >'$work/$name.status'"
  } >"$work/$name.sh"
  tmux -S "$sock" -f "$work/tmux.conf" new-session -d -x 200 -y 50 -s "$name" "sh '$work/$name.sh'"
}
# await WHAT TEST...: until TEST holds, for at most two minutes.
await() {
  what=$1
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { fail "$what did not happen within two minutes"; return 1; }
    sleep 0.2
  done
}
# shellcheck disable=SC2317 # called through await
ended() { [ -s "$work/$1.status" ]; }
# shellcheck disable=SC2317
shows() { tmux -S "$sock" capture-pane -p -t "$1" -S - | grep -q "$2"; }
# The text on a screen or in a file as a terminal shows it: no bell, no
# spaces at the ends of lines, no empty lines at the end (nor tmux's line
# for a pane whose program has ended).
shown() { tr -d '\a' | sed -e 's/[[:space:]]*$//' -e '/^Pane is dead/d' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }
# A screen also drops the terminal's echo of Ctrl-C ("^C", where the
# cursor was when it was typed).
screen() { tmux -S "$sock" capture-pane -p -J -t "$1" -S - -E - | sed 's/\^C//g' | shown >"$work/$1.screen"; }
# The Windows name of a Linux path, as wine's drive Z: has it.
# shellcheck disable=SC1003 # a backslash, not an escaped quote
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
in_code_page_437() { printf '%s cmd /c "chcp 437 >nul & %s"' "$win/wine-run" "$(windows_path "$1")"; }

# 1. The banner and usage, and a real run, on the screen as on Linux.
"$native/dravelok-make-board" --users 400 --areas 8 --seed 38 --today 2040-03-01 "$work/linux" >/dev/null
cp -R "$work/linux" "$work/windows"
args="/D90N /D30T /D180L /60 /PLIST.TXT"
for run in usage board; do
  # shellcheck disable=SC2086 # the options' words
  if [ $run = usage ]; then set --; else set -- $args; fi
  (cd "$work/linux" && "$native/dravelok" "$@" >"$work/linux.$run" 2>&1; echo $? >"$work/linux.$run.status") || true
  # The usage points to the manual as each system has it.
  shown <"$work/linux.$run" |
    sed 's|More in the manual: man dravelok$|More in the manual: manual\\dravelok.1.html, beside dravelok.exe|' \
      >"$work/linux.$run.shown"
  # shellcheck disable=SC2046 # the command's words
  console "$run" "$work/windows" $(in_code_page_437 "$win/dravelok.exe") "$@"
  await "the end of the console's $run" ended "$run" || continue
  screen "$run"
  if ! cmp -s "$work/$run.screen" "$work/linux.$run.shown"; then
    if grep -q 'Γò' "$work/$run.screen"; then
      fail "$run: the frame reached the console as bytes read as code page 437, not through WriteConsoleW"
    else
      fail "$run: the console shows other text than Linux writes"
    fi
    diff "$work/linux.$run.shown" "$work/$run.screen" | head -20
  fi
  grep -q '╔═' "$work/$run.screen" || fail "$run: no box-drawing frame on the screen"
  [ "$(cat "$work/$run.status")" = "$(cat "$work/linux.$run.status")" ] ||
    fail "$run: exit status $(cat "$work/$run.status") under wine, $(cat "$work/linux.$run.status") on Linux"
done
# The lock file every run leaves, DRAVELOK.LCK, is no file of the board's
# and stays out of the comparisons.
diff -r -x DRAVELOK.LCK "$work/linux" "$work/windows" >/dev/null || fail "the run in the console left other files than on Linux"

# 2. Ctrl-C once the rewrite's progress line shows, on a board large
# enough that the rewrite is still at work: the run stops and undoes what
# it did, as SIGINT stops it on Linux; had it reached the rotation, it
# would finish. Either way a rerun leaves every user exactly once.
"$native/dravelok-make-board" --users 65535 --record-size 1000 --areas 40 --seed 9 --today 2040-03-01 \
  "$work/big" >/dev/null
cp -R "$work/big" "$work/big.whole"
(cd "$work/big.whole" && "$native/dravelok" /D90N /D30T /D180L /60 >"$work/whole.out" 2>&1)
shown <"$work/whole.out" >"$work/whole.shown"
interrupted_as=
for side in linux windows; do
  rm -rf "$work/big.$side"
  cp -R "$work/big" "$work/big.$side"
  if [ $side = linux ]; then
    program="$native/dravelok"
    stopped=130  # the shell's word for a program ended by SIGINT
  else
    program="$win/wine-run $win/dravelok.exe"
    stopped=58  # STATUS_CONTROL_C_EXIT (0xC000013A) as wine hands it on
  fi
  # shellcheck disable=SC2086 # the command's words
  console "$side-stop" "$work/big.$side" $program /D90N /D30T /D180L /60
  await "$side: the progress line" shows "$side-stop" "Creating new userfile" || continue
  tmux -S "$sock" send-keys -t "$side-stop" C-c
  await "$side: the end of the interrupted run" ended "$side-stop" || continue
  screen "$side-stop"
  code=$(cat "$work/$side-stop.status")
  if [ "$code" = "$stopped" ]; then
    # Up to the interrupt the screen is the whole run's, a line perhaps
    # cut short; then the two lines of the interrupt.
    lines=$(wc -l <"$work/$side-stop.screen")
    tail -n 2 "$work/$side-stop.screen" >"$work/$side.tail"
    printf 'Interrupted\nOld userfile still active\n' | cmp -s - "$work/$side.tail" ||
      fail "$side: the interrupted run ends otherwise: $(cat "$work/$side.tail")"
    n=$((lines - 2))
    head -n $((n - 1)) "$work/$side-stop.screen" >"$work/$side.before"
    last=$(sed -n "${n}p" "$work/$side-stop.screen")
    whole_line=$(sed -n "${n}p" "$work/whole.shown")
    head -n $((n - 1)) "$work/whole.shown" | cmp -s - "$work/$side.before" ||
      fail "$side: before the interrupt the screen is not the run's own"
    case $whole_line in
      "$last"*) ;;
      *) fail "$side: the last line before the interrupt is not the run's own: $last" ;;
    esac
    diff -r -x DRAVELOK.LCK "$work/big" "$work/big.$side" >/dev/null || fail "$side: the interrupted run left changes behind"
    interrupted_as="$interrupted_as $side"
  elif [ "$code" = 0 ]; then
    # Past the rotation the run finishes, and says the interrupt came too late.
    late='too late to stop, so the run finished$'
    [ "$(grep -c "$late" "$work/$side-stop.screen")" = 1 ] || fail "$side: the run that went on does not say why"
    grep -v "$late" "$work/$side-stop.screen" | cmp -s - "$work/whole.shown" ||
      fail "$side: the run that went on shows other text"
  else
    fail "$side: Ctrl-C ended the run with status $code"
  fi
  # The rerun: as the whole run after an interrupt that undid everything;
  # after one that came past the rotation, a second night on its result.
  # shellcheck disable=SC2086
  (cd "$work/big.$side" && $program /D90N /D30T /D180L /60 >"$work/$side.rerun" 2>&1) ||
    fail "$side: the rerun failed: $(tail -n 3 "$work/$side.rerun")"
  if [ "$code" = "$stopped" ]; then
    diff -r -x DRAVELOK.LCK "$work/big.whole" "$work/big.$side" >/dev/null || fail "$side: the rerun left other files than a whole run"
  fi
  records=$((($(wc -c <"$work/big.$side/USER.BBS") + $(wc -c <"$work/big.$side/USER.RMV")) / 1000))
  [ $records = 65535 ] || fail "$side: $records users in USER.BBS and USER.RMV after the rerun, not 65535"
done

if [ $status = 0 ]; then
  echo "the console shows what Linux writes (banner, usage and a run of $(wc -l <"$work/board.screen") lines);" \
       "Ctrl-C stopped the run before the rotation on:${interrupted_as:- neither side} and a rerun left every user once"
fi
exit $status
