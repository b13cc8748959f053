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
# Clicks are at fixed points of the two main windows, which the script moves
# to fixed places on a 1600x1000 screen; it takes about four minutes.
# Windows that cannot be reached this way (the tray icon's menu and popup,
# the new-version box, the about box, the work assistant) are then saved
# from their demos by scripts/screenshots.sh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
out="$build/walkthrough"

if [[ -z "${QIRO_WALK_INNER:-}" ]]; then
  bash "$top/scripts/setup.sh"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QIRO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build" --target Qiro qiro-peer --parallel "${QIRO_WALK_JOBS:-$(nproc)}"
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

say() { echo "[walk] $*" | tee -a "$log"; }

# Every picture is numbered in the order it was taken.
shot_no=0
shot() {
  sleep "${2:-0.8}"
  shot_no=$((shot_no + 1))
  local file
  file="$(printf '%s/%02d-%s.png' "$out" "$shot_no" "$1")"
  import -window root "$file"
  say "picture $(basename "$file")"
}

# The newest visible window of a process whose title matches, waited for.
find_window() { # pid title [seconds]
  local pid="$1" title="$2" wait="${3:-20}" id=""
  for ((i = 0; i < wait * 5; i++)); do
    id="$(xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null | tail -1 || true)"
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  say "no window \"$title\" of $pid"
  return 1
}

# Clicks at x,y inside a window (window coordinates).
click_in() { # window x y [button] [repeat]
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click --repeat "${5:-1}" --delay 120 "${4:-1}"
  sleep 0.4
}
double_click_in() { click_in "$1" "$2" "$3" 1 2; }

type_text() { # text
  xdotool type --delay 60 -- "$1"
  sleep 0.3
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

geometry() { # window -> "x y w h"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$build/tests/peer/qiro-peer" --port "$port" --data "$top/tests/peer/demo.json" >>"$out/peer.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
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
# is the main window once it is up.
log_in() { # pid name password
  local login
  login="$(find_window "$1" "登录")"
  xdotool windowactivate --sync "$login" 2>/dev/null || true
  type_text "$2"
  click_in "$login" 120 284
  type_text "$3"
  shot "login-$2"
  key Return
  main_window="$(find_window "$1" "启络" 60)"
}

# A click at a point of the screen.
click_at() { # x y [button] [repeat]
  xdotool mousemove "$1" "$2" sleep 0.2 click --repeat "${4:-1}" --delay 120 "${3:-1}"
  sleep 0.4
}

# A file chosen in the toolkit's open dialog by typing its path.
choose_file() { # pid path
  find_window "$1" "打开" >/dev/null
  sleep 0.5
  type_text "$2"
  key Escape # the completer's list, not the dialog
  key Return
}

# ---- 1. Two users log in ----

cp "$top/README.md" "$data/files/readme.txt"
start_client "$data/first"
first=$client
log_in "$first" demo demo123
m1=$main_window
xdotool windowmove "$m1" 688 410
shot "main-demo-conversations" 2

start_client "$data/second"
second=$client
log_in "$second" test test123
m2=$main_window
xdotool windowmove "$m2" 0 0
shot "main-test-conversations" 2

# Points of the main window (912x590): the left bar, the list rows, the chat.
bar_chat=91; bar_book=161; bar_apps=230; bar_circle=299; bar_history=525; bar_settings=567
row() { echo $((77 + 60 * ($1 - 1))); }
tool_y=458; tool_face=290; tool_capture=317; tool_file=360; tool_shake=389

# ---- 2. One-to-one chat: text, face, file, shake, withdraw ----

xdotool windowactivate "$m1"
double_click_in "$m1" 122 "$(row 5)" # 李娜
type_text "你好，我是张伟，走查测试"
key Return
shot "chat-demo-text"
click_in "$m1" $tool_face $tool_y
shot "chat-face-picker"
click_at 911 607 # the first face
key Return
shot "chat-face-sent"
click_in "$m1" $tool_file $tool_y
choose_file "$first" "$data/files/readme.txt"
shot "chat-file-sent" 2
click_in "$m1" $tool_shake $tool_y
shot "chat-shake" 0.3
sleep 2
click_at 1463 650 3 # the text sent first
shot "chat-message-menu"
key Up
key Return
shot "chat-withdrawn" 1.5

xdotool windowactivate "$m2"
shot "test-unread"
double_click_in "$m2" 120 "$(row 1)" # 张伟
shot "test-chat-received" 1.5

# ---- 3. Group chat with the @-picker ----

xdotool windowactivate "$m1"
double_click_in "$m1" 120 "$(row 3)" # 启明星全员群
type_text "大家好 "
type_text "@"
shot "group-at-picker" 1.5
type_text "李"
shot "group-at-picker-li" 1.5
key Return
type_text "请看一下"
key Return
shot "group-text-sent" 1.5

# ---- 4. Address book and the profile card ----

xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_book
shot "book-organisation" 1.5
click_in "$m1" 353 172 # 研发中心
shot "book-organisation-open" 1.5
click_in "$m1" 355 212 # 郭靖
shot "book-user-card" 1.5
click_in "$m1" 26 $bar_chat
click_in "$m1" 120 "$(row 2)" # 李娜
sleep 1
click_at 978 501 # her head in the chat
shot "profile-card-lina" 1.5
xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_book
click_in "$m1" 120 71
shot "book-requests" 1.5
click_in "$m1" 120 172
shot "book-groups" 1.5
click_in "$m1" 120 222
shot "book-partners" 1.5

# ---- 5. New group, members, group settings as owner and member, files ----

click_in "$m1" 255 23
shot "new-group-picker" 1.5
click_at 194 832 # 李娜
click_at 194 761 # 黄蕾
shot "new-group-chosen"
click_at 612 975
shot "new-group-chat" 2
type_text "新群你好"
key Return
shot "new-group-text" 1.5
click_at 1334 433 # the title
shot "group-settings-owner" 1.5
click_at 1140 771 # 群组成员
shot "group-members" 1.5
click_at 1101 918 # 添加
shot "group-add-members" 2
click_at 696 975 # 取消
click_at 1338 483
click_in "$m1" $tool_shake $tool_y # the shared-files button in a group
shot "group-files" 2
click_at 1454 535 # 上传
choose_file "$first" "$data/files/readme.txt"
shot "group-file-uploaded" 3
click_at 1481 487
xdotool windowactivate "$m2"
click_in "$m2" 120 "$(row 1)"
sleep 1
click_in "$m2" 590 23
shot "group-settings-member" 1.5
click_at 498 508
shot "test-new-group" 1

# ---- 6. History with search and date jump ----

xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_history
shot "history" 2
click_at 770 566 # 好友
click_at 818 606 # 李娜
shot "history-lina" 2
click_at 1440 522
type_text "下午"
click_at 1513 522
shot "history-search" 2
click_at 943 935
shot "history-calendar" 1.5
key Escape
click_at 1533 468

# ---- 7. Screenshot editor, picture sent, picture viewer ----

xdotool windowactivate "$m1"
click_in "$m1" 120 "$(row 2)" # 启明星全员群
sleep 1
click_in "$m1" $tool_capture $tool_y
shot "capture-start" 1.5
xdotool mousemove 1000 500 mousedown 1 sleep 0.3 mousemove 1200 600 sleep 0.3 mousemove 1420 700 sleep 0.3 mouseup 1
shot "capture-editor"
click_at 1410 714 # finish
shot "capture-in-editor"
click_in "$m1" 600 520
key Return
shot "group-picture-sent" 2
click_at 1414 697 1 2 # the picture
shot "picture-viewer" 2
click_at 1070 281

# ---- 8. Settings, hot keys, update check, personal settings, avatar ----

xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_settings
shot "system-settings" 1.5
click_at 291 856
shot "hot-key" 1.5
click_at 1291 260
click_at 260 969
shot "update-check" 2
click_at 1144 788
click_at 447 376
xdotool windowactivate "$m1"
click_in "$m1" 26 25
shot "personal-settings" 1.5
click_at 1251 640
shot "avatar-dialog" 2
click_at 1418 909
click_at 1289 363

# ---- 9. App centre and the circle page ----

xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_apps
shot "app-centre" 1.5
click_in "$m1" 26 $bar_circle
shot "circle" 1

# ---- 10. Forward, quick replies, a stranger's card, add friend ----

xdotool windowactivate "$m1"
click_in "$m1" 26 $bar_chat
click_in "$m1" 120 "$(row 1)" # 启明星全员群
sleep 1
click_at 1500 616 3 # a text of the user's
key Down Down Down
key Return
shot "forward-dialog" 1.5
click_at 60 598 # 李娜
shot "forward-confirm"
click_at 192 833
shot "forward-sent" 1.5
click_in "$m1" 600 520
key Return
shot "quick-reply-picker"
click_at 1344 917
shot "quick-reply-editor" 1.5
click_at 1169 812
click_at 978 527 # 周国华's head
shot "profile-card-stranger" 1.5
click_at 1116 230 # 加为好友
shot "add-friend" 1.5
click_at 524 711

xdotool windowactivate "$m2"
click_in "$m2" 120 "$(row 2)"
shot "test-group-received" 1.5

for pid in "$first" "$second"; do
  kill -0 "$pid" 2>/dev/null || say "client $pid is gone"
done
say "done: $shot_no pictures in $out"
