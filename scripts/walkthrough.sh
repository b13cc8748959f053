#!/usr/bin/env bash
# Walks through the program as a new user would, on a private X server: starts
# the test server on 127.0.0.1 and two clients with their own data folders
# (the first logs in as demo, the second as test), drives them with xdotool
# (typing, clicks, keys) and saves a picture of the screen after every step
# under build/walkthrough/ (or $QIRO_BUILD_DIR/walkthrough).
#
#   bash scripts/walkthrough.sh            build, then walk through
#                                          (QIRO_WALK_JOBS: build jobs)
#
# Clicks are at fixed points of the windows they are meant for: the two main
# windows, which the script moves to fixed places on a 1600x1000 screen, and
# each dialog or popup at the place it came up. Every step first waits for
# what it needs (a window to come up or go, a part of a window to change),
# each wait bounded by QIRO_WALK_WAIT seconds (default 60): on a busy machine
# the walk goes slower instead of clicking beside a window that is late, and
# a wait that runs out stops it with a message saying what did not come and
# a picture of the screen (failed-*.png). It takes about six minutes.
# Windows that cannot be reached this way (the tray icon's menu and popup,
# the new-version box, the about box, the work assistant) are then saved
# from their demos by scripts/screenshots.sh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
out="$build/walkthrough"

if [[ -z "${QIRO_WALK_INNER:-}" ]]; then
  bash "$top/scripts/setup.sh"
  QIRO_TARGETS="Qiro qiro-peer" QIRO_BUILD_JOBS="${QIRO_WALK_JOBS:-$(nproc)}" \
    bash "$top/scripts/build.sh"
  rm -rf "$out"
  mkdir -p "$out"
  env QIRO_WALK_INNER=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
  # The windows the walk cannot reach, from their demos (build/screenshots).
  bash "$top/scripts/screenshots.sh" main_traymenu tray_hover new_message_popup \
    work_assistant settings_newversion settings_about
  exit 0
fi

# ---- Inside the virtual display ----

data="$out/data"
mkdir -p "$data/first" "$data/second" "$data/files"
log="$out/walkthrough.log"
: >"$log"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

say() { echo "[walk $(printf '%4d' "$SECONDS") s] $*" | tee -a "$log"; }

# The longest wait for one window or change.
wait_s="${QIRO_WALK_WAIT:-60}"

# Every picture is numbered in the order it was taken.
shot_no=0
capture() { # name
  shot_no=$((shot_no + 1))
  local file
  file="$(printf '%s/%02d-%s.png' "$out" "$shot_no" "$1")"
  import -window root "$file"
  say "picture $(basename "$file")"
}
shot() { # name [seconds to let it settle]
  sleep "${2:-0.8}"
  capture "$1"
}

fail() {
  say "FAILED: $*"
  capture "failed" || true
  exit 1
}

# Runs the check until it succeeds, for at most the given seconds.
wait_for() { # seconds what check...
  local limit="$1" what="$2"
  shift 2
  local until=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS >= until)); then
      fail "waited ${limit} s for $what"
    fi
    sleep 0.25
  done
}

# ---- Windows ----

# The visible windows of a client (tool tips left out).
windows_of() { # pid
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" --class Qiro 2>/dev/null || true); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP || echo "$w"
  done
}

is_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
is_gone() { ! is_shown "$1"; }

# The window's place and size, "x y w h".
geometry() { # window
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 1
  echo "$X $Y $WIDTH $HEIGHT"
}

# True when the window is where it was a moment ago (placed, not moving).
last_geometry=""
holds_place() { # window
  local now
  now="$(geometry "$1")" || return 1
  if [[ "$now" == "$last_geometry" ]]; then
    return 0
  fi
  last_geometry="$now"
  return 1
}

# The newest visible window of a client whose title matches, waited for; its
# id goes to $found.
found=""
named_window() { # pid title
  found="$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | tail -1 || true)"
  [[ -n "$found" ]]
}
find_window() { # pid title [seconds]
  wait_for "${3:-$wait_s}" "a window \"$2\"" named_window "$1" "$2"
  last_geometry=""
  wait_for 10 "the window \"$2\" to stay in place" holds_place "$found"
}

# Runs the action, then waits for a window of the client that was not shown
# before it; its id goes to $opened.
opened=""
new_window() { # pid windows-before
  local w
  for w in $(windows_of "$1"); do
    if [[ " $2 " != *" $w "* ]]; then
      opened="$w"
      return 0
    fi
  done
  return 1
}
opens() { # pid what action...
  local pid="$1" what="$2" before
  shift 2
  before="$(windows_of "$pid" | tr '\n' ' ')"
  "$@"
  opened=""
  wait_for "$wait_s" "$what to come up" new_window "$pid" "$before"
  last_geometry=""
  wait_for 10 "$what to stay in place" holds_place "$opened"
}

# Runs the action, then waits until the window is no longer shown.
closes() { # window what action...
  local window="$1" what="$2"
  shift 2
  "$@"
  wait_for "$wait_s" "$what to go" is_gone "$window"
}

activate() { # window
  timeout 20 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
    fail "window $1 did not become active"
}

# ---- Parts of windows ----

# A checksum of a rectangle of a window (window coordinates) as the screen
# shows it.
region_sum() { # window x y w h
  local g
  g=($(geometry "$1")) || return 1
  import -window root -crop "${4}x${5}+$((g[0] + $2))+$((g[1] + $3))" -depth 8 rgb:- 2>/dev/null |
    md5sum
}

# The region marked last, and its checksum when marked.
mark=()
mark_sum=""
last_sum=""
holds_still() {
  local now
  now="$(region_sum "${mark[@]}")" || return 1
  if [[ "$now" == "$last_sum" ]]; then
    return 0
  fi
  last_sum="$now"
  return 1
}
# Marks a region before an action whose outcome shows there; it is taken
# once it holds still, so a repaint left over from earlier is not mistaken
# for the outcome.
mark_region() { # window x y w h
  mark=("$@")
  last_sum=""
  local until=$((SECONDS + 10))
  until holds_still || ((SECONDS >= until)); do
    sleep 0.2
  done
  mark_sum="$last_sum"
}
differs() {
  local now
  now="$(region_sum "${mark[@]}")" || return 1
  [[ "$now" != "$mark_sum" ]]
}
# Waits until the marked region shows something else, then (briefly) until
# it holds still.
changed() { # what
  wait_for "$wait_s" "$1" differs
  last_sum=""
  local until=$((SECONDS + 10))
  until holds_still || ((SECONDS >= until)); do
    sleep 0.2
  done
}
# Runs the action and waits until the region shows its outcome.
changes() { # what window x y w h action...
  local what="$1"
  mark_region "$2" "$3" "$4" "$5" "$6"
  shift 6
  "$@"
  changed "$what"
}

# True when a region of a window is not of one colour (it shows something).
shows() { # window x y w h
  local g colours
  g=($(geometry "$1")) || return 1
  colours="$(import -window root -crop "${4}x${5}+$((g[0] + $2))+$((g[1] + $3))" miff:- 2>/dev/null |
    convert - -format '%k' info: 2>/dev/null || echo 0)"
  ((colours > 1))
}

# ---- Input ----

# Clicks at x,y inside a window (window coordinates).
click_in() { # window x y [button] [repeat]
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click --repeat "${5:-1}" --delay 120 "${4:-1}"
  sleep 0.4
}
double_click_in() { click_in "$1" "$2" "$3" 1 2; }

# Characters typed through keys of their own. xdotool gives a character that
# has no key a borrowed key for the moment it types it and takes the key back
# at once: a client that reads the key event later (on a busy machine) finds
# the key meaning something else or nothing, and the character is lost. So
# every character typed gets a key of its own for the whole walk, two to each
# unused key (the second with Shift); one unused key stays for xdotool.
spare_keys=()
key_slot=0
declare -A key_of=()
declare -A syms_on=()
keep_keys() { # text
  local LC_ALL=C.UTF-8 i ch point sym code
  for ((i = 0; i < ${#1}; i++)); do
    ch="${1:i:1}"
    point="$(printf '%d' "'$ch")"
    sym="$(printf 'U%04X' "$point")"
    if ((point < 128)) || [[ -n "${key_of[$sym]:-}" ]]; then
      continue
    fi
    code="${spare_keys[1 + key_slot / 2]:-}"
    [[ -n "$code" ]] || fail "no unused key left for \"$ch\""
    syms_on[$code]="${syms_on[$code]:-} $sym"
    xmodmap -e "keycode $code =${syms_on[$code]}"
    key_of[$sym]="$code"
    key_slot=$((key_slot + 1))
  done
}

type_text() { # text
  keep_keys "$1"
  xdotool type --delay 60 -- "$1"
  sleep 0.3
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
spare_keys=($(xmodmap -pke | awk 'NF == 3 { print $2 }'))

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$build/tests/peer/qiro-peer" --port "$port" --data "$top/tests/peer/demo.json" >>"$out/peer.log" 2>&1 &
pids+=($!)
server_up() { curl -s -o /dev/null "http://127.0.0.1:$port/"; }
wait_for "$wait_s" "the test server" server_up
say "test server on 127.0.0.1:$port"

# A new user: an empty data folder whose only setting is the test server's
# address (what the gear on the login window's server page would save).
start_client() { # home
  local home="$1"
  mkdir -p "$home/Qiro"
  printf '{"host":"127.0.0.1","port":%s}\n' "$port" >"$home/Qiro/config.txt"
  XDG_DATA_HOME="$home" "$build/main/Qiro" >>"$home/stdout.log" 2>&1 &
  client=$!
  pids+=("$client")
}

# Types the account into the login window and presses Return; main_window
# is the main window once it is up, moved to x,y.
log_in() { # pid name password x y
  local login
  find_window "$1" "登录"
  login="$found"
  activate "$login"
  wait_for "$wait_s" "the login window to take the keyboard" is_active "$login"
  type_text "$2"
  click_in "$login" 120 284
  type_text "$3"
  shot "login-$2"
  key Return
  find_window "$1" "启络"
  main_window="$found"
  timeout 20 xdotool windowmove --sync "$main_window" "$4" "$5" >/dev/null 2>&1 ||
    fail "the main window of $2 did not move"
}

# A file chosen in the toolkit's open dialog by typing its path.
choose_file() { # pid path
  find_window "$1" "打开"
  local dialog="$found"
  wait_for "$wait_s" "the file dialog to take the keyboard" is_active "$dialog"
  type_text "$2"
  key Escape # the completer's list, not the dialog
  closes "$dialog" "the file dialog" key Return
}

# ---- 1. Two users log in ----

# Parts of the main window (912x590): the title of the right-hand side, and
# the chat's messages above its tool bar (or the page shown there).
title=(300 5 540 35)
pane=(300 45 600 390)
# The conversations of the list, the fifth row included.
rows=(70 50 220 290)

cp "$top/README.md" "$data/files/readme.txt"
start_client "$data/first"
first=$client
log_in "$first" demo demo123 688 410
m1=$main_window
wait_for "$wait_s" "demo's conversations" shows "$m1" "${rows[@]}"
shot "main-demo-conversations" 2

start_client "$data/second"
second=$client
log_in "$second" test test123 0 0
m2=$main_window
wait_for "$wait_s" "test's conversations" shows "$m2" "${rows[@]}"
shot "main-test-conversations" 2

# Points of the main window: the left bar, the list rows, the chat.
bar_chat=91; bar_book=161; bar_apps=230; bar_circle=299; bar_history=525; bar_settings=567
row() { echo $((77 + 60 * ($1 - 1))); }
tool_y=458; tool_face=290; tool_capture=317; tool_file=360; tool_shake=389

# ---- 2. One-to-one chat: text, face, file, shake, withdraw ----

activate "$m1"
changes "the chat with 李娜" "$m1" "${title[@]}" double_click_in "$m1" 122 "$(row 5)"
type_text "你好，我是张伟，走查测试"
changes "the text in the chat" "$m1" "${pane[@]}" key Return
shot "chat-demo-text"
opens "$first" "the face picker" click_in "$m1" $tool_face $tool_y
faces=$opened
shot "chat-face-picker"
closes "$faces" "the face picker" click_in "$faces" 47 57 # the first face
changes "the face in the chat" "$m1" "${pane[@]}" key Return
shot "chat-face-sent"
mark_region "$m1" "${pane[@]}"
click_in "$m1" $tool_file $tool_y
choose_file "$first" "$data/files/readme.txt"
changed "the file in the chat"
shot "chat-file-sent" 2
mark_region "$m1" "${pane[@]}"
click_in "$m1" $tool_shake $tool_y
shot "chat-shake" 0.3
last_geometry=""
wait_for 10 "the shaken window to come to rest" holds_place "$m1"
changed "the shake in the chat"
opens "$first" "the message menu" click_in "$m1" 775 240 3 # the text sent first
menu=$opened
shot "chat-message-menu"
key Up
mark_region "$m1" "${pane[@]}"
closes "$menu" "the message menu" key Return
changed "the withdrawn text"
shot "chat-withdrawn" 1.5

activate "$m2"
shot "test-unread"
changes "the chat with 张伟" "$m2" "${title[@]}" double_click_in "$m2" 120 "$(row 1)"
shot "test-chat-received" 1.5

# ---- 3. Group chat with the @-picker ----

activate "$m1"
changes "the group chat" "$m1" "${title[@]}" double_click_in "$m1" 120 "$(row 3)" # 启明星全员群
type_text "大家好 "
opens "$first" "the @-picker" type_text "@"
picker=$opened
shot "group-at-picker" 1.5
changes "the members matching 李" "$picker" 0 0 160 150 type_text "李"
shot "group-at-picker-li" 1.5
closes "$picker" "the @-picker" key Return
type_text "请看一下"
changes "the group text in the chat" "$m1" "${pane[@]}" key Return
shot "group-text-sent" 1.5

# ---- 4. Address book and the profile card ----

activate "$m1"
changes "the address book" "$m1" "${title[@]}" click_in "$m1" 26 $bar_book
shot "book-organisation" 1.5
changes "研发中心 opened" "$m1" 270 190 320 390 click_in "$m1" 353 172
shot "book-organisation-open" 1.5
changes "郭靖's card" "$m1" 600 45 300 500 click_in "$m1" 355 212
shot "book-user-card" 1.5
changes "the conversations" "$m1" "${title[@]}" click_in "$m1" 26 $bar_chat
changes "the chat with 李娜" "$m1" "${title[@]}" click_in "$m1" 120 "$(row 2)"
opens "$first" "李娜's card" click_in "$m1" 290 91 # her head in the chat
card=$opened
shot "profile-card-lina" 1.5
# A card closes once the pointer has left it.
closes "$card" "李娜's card" xdotool mousemove --window "$m1" 26 $bar_book
activate "$m1"
changes "the address book" "$m1" "${title[@]}" click_in "$m1" 26 $bar_book
changes "the friend requests" "$m1" "${title[@]}" click_in "$m1" 120 71
shot "book-requests" 1.5
changes "the groups" "$m1" "${title[@]}" click_in "$m1" 120 172
shot "book-groups" 1.5
changes "the partner companies" "$m1" "${title[@]}" click_in "$m1" 120 222
shot "book-partners" 1.5

# ---- 5. New group, members, group settings as owner and member, files ----

opens "$first" "the contact picker" click_in "$m1" 255 23
picker=$opened
shot "new-group-picker" 1.5
changes "李娜 chosen" "$picker" 420 40 380 400 click_in "$picker" 194 332
changes "黄蕾 chosen" "$picker" 420 40 380 400 click_in "$picker" 194 261
shot "new-group-chosen"
mark_region "$m1" "${title[@]}"
closes "$picker" "the contact picker" click_in "$picker" 612 475 # 确定
changed "the new group's chat"
shot "new-group-chat" 2
activate "$m1"
type_text "新群你好"
changes "the text in the new group" "$m1" "${pane[@]}" key Return
shot "new-group-text" 1.5
opens "$first" "the group settings" click_in "$m1" 646 23 # the title
settings=$opened
shot "group-settings-owner" 1.5
changes "the group's members" "$settings" 0 40 420 400 click_in "$settings" 206 306 # 群组成员
shot "group-members" 1.5
opens "$first" "the member picker" click_in "$settings" 167 453 # 添加
picker=$opened
shot "group-add-members" 2
closes "$picker" "the member picker" click_in "$picker" 696 475 # 取消
closes "$settings" "the group settings" click_in "$settings" 404 18
opens "$first" "the group's files" click_in "$m1" $tool_shake $tool_y # the shared-files button in a group
files=$opened
shot "group-files" 2
mark_region "$files" 0 80 435 380
click_in "$files" 393 66 # 上传
choose_file "$first" "$data/files/readme.txt"
changed "the uploaded file in the list"
shot "group-file-uploaded" 3
closes "$files" "the group's files" click_in "$files" 420 18
activate "$m2"
changes "the new group at test" "$m2" "${title[@]}" click_in "$m2" 120 "$(row 1)"
opens "$second" "the group settings at test" click_in "$m2" 590 23
settings=$opened
shot "group-settings-member" 1.5
closes "$settings" "the group settings at test" click_in "$settings" 252 453
shot "test-new-group" 1

# ---- 6. History with search and date jump ----

activate "$m1"
opens "$first" "the message manager" click_in "$m1" 26 $bar_history
history=$opened
shot "history" 2
changes "the friends in the tree" "$history" 0 130 200 360 click_in "$history" 31 111 # 好友
changes "李娜's messages" "$history" 200 80 600 360 click_in "$history" 79 151 # 李娜
shot "history-lina" 2
activate "$history"
click_in "$history" 701 67
type_text "下午"
changes "the messages found" "$history" 200 90 600 350 click_in "$history" 774 67
shot "history-search" 2
opens "$first" "the calendar" click_in "$history" 204 480
calendar=$opened
shot "history-calendar" 1.5
closes "$calendar" "the calendar" key Escape
closes "$history" "the message manager" click_in "$history" 794 13

# ---- 7. Screenshot editor, picture sent, picture viewer ----

activate "$m1"
changes "the group chat" "$m1" "${title[@]}" click_in "$m1" 120 "$(row 2)" # 启明星全员群
opens "$first" "the screen grab" click_in "$m1" $tool_capture $tool_y
grab=$opened
shot "capture-start" 1.5
mark_region "$grab" 1000 500 440 240
xdotool mousemove 1000 500 mousedown 1 sleep 0.3 mousemove 1200 600 sleep 0.3 mousemove 1420 700 sleep 0.3 mouseup 1
changed "the chosen part with its tools"
shot "capture-editor"
mark_region "$m1" 300 470 600 60
closes "$grab" "the screen grab" click_in "$grab" 1410 714 # finish
changed "the picture in the input"
shot "capture-in-editor"
activate "$m1"
click_in "$m1" 600 520
changes "the picture in the chat" "$m1" "${pane[@]}" key Return
shot "group-picture-sent" 2
opens "$first" "the picture viewer" click_in "$m1" 726 287 1 2 # the picture
viewer=$opened
shot "picture-viewer" 2
closes "$viewer" "the picture viewer" click_in "$viewer" 570 31

# ---- 8. Settings, hot keys, update check, personal settings, avatar ----

activate "$m1"
opens "$first" "the system settings" click_in "$m1" 26 $bar_settings
settings=$opened
shot "system-settings" 1.5
opens "$first" "the hot-key box" click_in "$settings" 291 496
hotkey=$opened
shot "hot-key" 1.5
closes "$hotkey" "the hot-key box" click_in "$hotkey" 195 138
opens "$first" "the update check's answer" click_in "$settings" 260 609
answer=$opened
shot "update-check" 2
closes "$answer" "the update check's answer" click_in "$answer" 250 208
closes "$settings" "the system settings" click_in "$settings" 447 16
activate "$m1"
opens "$first" "the personal settings" click_in "$m1" 26 25
personal=$opened
shot "personal-settings" 1.5
opens "$first" "the avatar dialog" click_in "$personal" 268 295
avatar=$opened
shot "avatar-dialog" 2
closes "$avatar" "the avatar dialog" click_in "$avatar" 619 444
closes "$personal" "the personal settings" click_in "$personal" 306 18

# ---- 9. App centre and the circle page ----

activate "$m1"
changes "the app centre" "$m1" "${title[@]}" click_in "$m1" 26 $bar_apps
shot "app-centre" 1.5
# The circle opens in the system's browser: nothing to wait for here.
click_in "$m1" 26 $bar_circle
shot "circle" 1

# ---- 10. Forward, quick replies, a stranger's card, add friend ----

activate "$m1"
changes "the conversations" "$m1" "${title[@]}" click_in "$m1" 26 $bar_chat
click_in "$m1" 120 "$(row 1)" # 启明星全员群, open already
opens "$first" "the message menu" click_in "$m1" 812 206 3 # a text of the user's
key Down Down Down
opens "$first" "the forward dialog" key Return
forward=$opened
shot "forward-dialog" 1.5
opens "$first" "the forward question" click_in "$forward" 60 98 # 李娜
question=$opened
shot "forward-confirm"
closes "$question" "the forward question" click_in "$question" 192 208
wait_for "$wait_s" "the forward dialog to go" is_gone "$forward"
shot "forward-sent" 1.5
activate "$m1"
click_in "$m1" 600 520
opens "$first" "the quick replies" key Return
replies=$opened
shot "quick-reply-picker"
opens "$first" "the quick-reply editor" click_in "$replies" 56 89
editor=$opened
shot "quick-reply-editor" 1.5
closes "$editor" "the quick-reply editor" click_in "$editor" 115 240
opens "$first" "周国华's card" click_in "$m1" 290 117 # 周国华's head
card=$opened
shot "profile-card-stranger" 1.5
opens "$first" "the add-friend box" click_in "$card" 138 198 # 加为好友
add=$opened
shot "add-friend" 1.5
closes "$add" "the add-friend box" click_in "$add" 378 19

activate "$m2"
changes "the group at test" "$m2" "${title[@]}" click_in "$m2" 120 "$(row 2)"
shot "test-group-received" 1.5

for pid in "$first" "$second"; do
  kill -0 "$pid" 2>/dev/null || fail "client $pid is gone"
done
say "done: $shot_no pictures in $out"
