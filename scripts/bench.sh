#!/usr/bin/env bash
# Builds a Release tree in build-release/ (or $QIRO_BENCH_BUILD_DIR), runs the
# speed benchmarks three times and prints one line per path: our figure, the
# baseline measured in the same run, their ratio, the goal and whether it is
# met. Figures are medians of the three runs; each ratio is taken within one
# run (the machine may be shared, so only same-run ratios are comparable).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BENCH_BUILD_DIR:-$top/build-release}"
runs="${QIRO_BENCH_RUNS:-3}"
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
benches=(bench_organisation bench_messagetables bench_receive bench_pinyin bench_login bench_startup
         bench_chatwindow bench_workassistant bench_presence bench_photoview bench_capture
         bench_addressbook bench_historyview bench_lists bench_history bench_mainwindow
         bench_chatmemory bench_usabledownload bench_pictureloader bench_keptreads bench_leftwrites)
# Arguments pick some of them: scripts/bench.sh bench_chatwindow
if [ "$#" -gt 0 ]; then
  benches=("$@")
fi
cmake --build "$build" --parallel "${QIRO_BENCH_JOBS:-3}" --target "${benches[@]}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
for run in $(seq 1 "$runs"); do
  for b in "${benches[@]}"; do
    "$build/bench/$b" --benchmark_out="$out/$b.$run.json" --benchmark_out_format=json \
      >/dev/null 2>&1 || echo "bench.sh: $b failed in run $run" >&2
  done
done

python3 - "$out" "$runs" <<'PY'
import json, os, statistics, sys

folder, runs = sys.argv[1], int(sys.argv[2])

def load(bench, run):
    path = os.path.join(folder, f"{bench}.{run}.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    return {b["name"]: b for b in data.get("benchmarks", []) if not b.get("error_occurred")}

def seconds(entry):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale

# name, benchmark program, ours, baseline, kind, goal, unit of the figures
# kind "share": ours as a share of the baseline's speed (baseline time / ours), goal a minimum
# kind "times": ours / baseline in time, goal a maximum
# kind "rate": ours / baseline in items per second, goal a minimum
# kind "ms": ours in milliseconds, goal a maximum (the baseline shown beside it)
# kind "MB": a figure in megabytes, goal a maximum (the baseline shown beside it)
# A name "BM_x#counter" takes that counter of BM_x as its figure.
rows = [
    ("organisation store, 50,000 users level by level vs raw one transaction", "bench_organisation",
     "BM_StoreOrganisationLevelByLevel/iterations:2", "BM_BaselineRawInsertOneTransaction/iterations:2",
     "share", 0.50),
    ("newest 100-message page vs the same SQL raw", "bench_messagetables",
     "BM_NewestPage_Store", "BM_NewestPage_RawSql", "times", 1.5),
    ("middle 100-message page vs the same SQL raw", "bench_messagetables",
     "BM_MiddlePage_Store", "BM_MiddlePage_RawSql", "times", 1.5),
    ("saving a page of 100 messages vs the same SQL direct", "bench_messagetables",
     "BM_SavePage_Store", "BM_SavePage_RawSql", "times", 2.0),
    ("encrypted receive road vs DES decryption alone", "bench_receive",
     "BM_ReceiveRoad/1/real_time", "BM_DesDecryptOnly", "rate", 0.50),
    ("full pinyin + initials of 50,000 names vs a table lookup", "bench_pinyin",
     "BM_FullPinyinAndInitials", "BM_TableLookupBaseline", "share", 0.50),
    ("login command to logged-in event vs a scripted client", "bench_login",
     "BM_LoginCommandToLoggedIn/iterations:20", "BM_ScriptedClientLogin/iterations:20", "times", 3.0),
    ("start to login window vs a bare widgets window", "bench_startup",
     "BM_StartToLoginWindow/iterations:15/real_time", "BM_BareWidgetsWindow/iterations:15/real_time",
     "times", 1.5),
    ("chat window: 10,000 messages, see more through 100 pages vs a list view", "bench_chatwindow",
     "BM_ChatWindow/iterations:1/manual_time", "BM_PlainListView/iterations:1/manual_time",
     "times", 3.0),
    ("work assistant: 9,999 notices loaded and scrolled vs a list view", "bench_workassistant",
     "BM_WorkAssistant/iterations:1/manual_time", "BM_PlainListView/iterations:1/manual_time",
     "times", 3.0),
    ("presence: listOnline of 50,000 handled and delivered vs parsing it", "bench_presence",
     "BM_ListOnlineHandled", "BM_ListOnlineParseOnly", "times", 5.0),
    ("presence: 10,000 status pushes handled and delivered vs parsing them", "bench_presence",
     "BM_StatusPushesHandled", "BM_StatusPushesParseOnly", "times", 5.0),
    ("presence: 50,000 state look-ups + 2,000 department counts vs plain hashes", "bench_presence",
     "BM_LookUpsInTheStore", "BM_LookUpsInPlainHashes", "times", 3.0),
    ("picture viewer: wheel steps and pan moves on 24 MP vs bare drawPixmap", "bench_photoview",
     "BM_ViewerSteps/iterations:3/manual_time", "BM_BaselineDrawPixmap/iterations:3/manual_time",
     "times", 2.0),
    ("screenshot editor 2560x1440: brush stroke, per move vs a bare line on a copy", "bench_capture",
     "BM_BrushStroke/iterations:3/manual_time", "BM_BareLineOnCopy/iterations:3/manual_time",
     "times", 8.0),
    ("screenshot editor 2560x1440: selection drag, per move vs a bare line on a copy", "bench_capture",
     "BM_SelectionDrag/iterations:3/manual_time", "BM_BareLineOnCopy/iterations:3/manual_time",
     "times", 8.0),
    ("address book: a click opening 5,000 people, painted, vs a tree view", "bench_addressbook",
     "BM_OpenLargeDepartment_AddressTree/iterations:5/manual_time",
     "BM_OpenLargeDepartment_TreeView/iterations:5/manual_time", "times", 3.0),
    ("address book: show, open all 2,000 departments, event 30 vs a tree view", "bench_addressbook",
     "BM_WholeOrganisation_AddressTree/iterations:1/manual_time",
     "BM_WholeOrganisation_TreeView/iterations:1/manual_time", "times", 3.0),
    ("address book: 10,000 event-31 changes in one bus tick vs a tree view", "bench_addressbook",
     "BM_StateChanges_AddressTree/iterations:3/manual_time",
     "BM_StateChanges_TreeView/iterations:3/manual_time", "times", 3.0),
    ("contact picker: books tree of 50,000 opened fully vs the address tree", "bench_addressbook",
     "BM_OpenAll_Picker/iterations:1/manual_time",
     "BM_OpenAll_AddressTree/iterations:1/manual_time", "times", 2.0),
    ("contact picker: one tick or untick click (of 1,000) vs a tree view", "bench_addressbook",
     "BM_Ticks_Picker/iterations:1000/manual_time",
     "BM_Ticks_TreeView/iterations:1000/manual_time", "times", 3.0),
    ("history list: 99,999 rows added and scrolled end to start vs a list view", "bench_historyview",
     "BM_HistoryView/iterations:1/manual_time", "BM_PlainListView/iterations:1/manual_time",
     "times", 3.0),
    ("history list: MB a 1,000 rows paged in and scrolled to the top (vs the empty list)",
     "bench_historyview", "BM_MemoryPerThousandRows/2000/iterations:1/manual_time#per_1000_MB",
     "BM_MemoryPerThousandRows/2000/iterations:1/manual_time#empty_MB", "MB", 20.0),
    ("history list: MB a 1,000 of 10,000 rows paged in and scrolled (vs the empty list)",
     "bench_historyview", "BM_MemoryPerThousandRows/10000/iterations:1/manual_time#per_1000_MB",
     "BM_MemoryPerThousandRows/10000/iterations:1/manual_time#empty_MB", "MB", 20.0),
    ("work assistant: MB a 1,000 notices shown and scrolled (vs the empty window)",
     "bench_workassistant", "BM_MemoryPerThousandNotices/iterations:1/manual_time#per_1000_MB",
     "BM_MemoryPerThousandNotices/iterations:1/manual_time#empty_MB", "MB", 20.0),
    ("50,000-row tree as built, shown and painted vs QTreeView", "bench_lists",
     "BM_ListTree/expanded:0/iterations:3/real_time",
     "BM_TreeViewBaseline/expanded:0/iterations:3/real_time", "times", 2.0),
    ("50,000-row tree all expanded, shown and painted vs QTreeView", "bench_lists",
     "BM_ListTree/expanded:1/iterations:3/real_time",
     "BM_TreeViewBaseline/expanded:1/iterations:3/real_time", "times", 2.0),
    ("50,000-row tree all expanded: memory of the rows vs QTreeView", "bench_lists",
     "BM_ListTree/expanded:1/iterations:3/real_time#rows_MB",
     "BM_TreeViewBaseline/expanded:1/iterations:3/real_time#rows_MB", "MB", 60.0),
    ("50,000-row tree, lazy user rows, as built, shown and painted vs QTreeView", "bench_lists",
     "BM_ListTreeLazyUsers/expanded:0/iterations:3/real_time",
     "BM_TreeViewBaseline/expanded:0/iterations:3/real_time", "times", 2.0),
    ("50,000-row tree, lazy user rows, all expanded vs QTreeView", "bench_lists",
     "BM_ListTreeLazyUsers/expanded:1/iterations:3/real_time",
     "BM_TreeViewBaseline/expanded:1/iterations:3/real_time", "times", 2.0),
    ("50,000-row tree, lazy user rows, all expanded: memory vs QTreeView", "bench_lists",
     "BM_ListTreeLazyUsers/expanded:1/iterations:3/real_time#rows_MB",
     "BM_TreeViewBaseline/expanded:1/iterations:3/real_time#rows_MB", "MB", 60.0),
    ("50,000-row flat list, shown and painted vs QListView", "bench_lists",
     "BM_ListWidget/iterations:3/real_time", "BM_ListViewBaseline/iterations:3/real_time",
     "times", 2.0),
    ("50,000-row flat list: memory of the rows vs QListView", "bench_lists",
     "BM_ListWidget/iterations:3/real_time#rows_MB",
     "BM_ListViewBaseline/iterations:3/real_time#rows_MB", "MB", 60.0),
    ("user: 10,000-message conversation opened to its first painted page", "bench_chatwindow",
     "BM_OpenToFirstPage/iterations:5/manual_time",
     "BM_OpenToFirstPagePlainList/iterations:5/manual_time", "ms", 100.0),
    ("user: key typed to painted glyph, 200 messages open, p99 (vs QTextEdit)", "bench_chatwindow",
     "BM_KeyToGlyph/iterations:1/manual_time",
     "BM_KeyToGlyphBareEdit/iterations:1/manual_time", "ms", 16.0),
    ("user: address book, a department of 5,000 people opened (vs a tree view)", "bench_addressbook",
     "BM_OpenLargeDepartment_AddressTree/iterations:5/manual_time",
     "BM_OpenLargeDepartment_TreeView/iterations:5/manual_time", "ms", 100.0),
    ("message manager: 533 pages painted (500 previous, first, last, 30 days) vs raw SQL in a list view",
     "bench_history", "BM_Browse_ShowBox/iterations:2", "BM_Browse_RawListView/iterations:2",
     "times", 3.0),
    ("message manager: search hitting 1% of 100,000 vs the LIKE through the SQLite C API",
     "bench_history", "BM_Search1_Facade", "BM_Search1_SqliteC", "times", 1.5),
    ("message manager: search hitting 50% of 100,000 vs the LIKE through the SQLite C API",
     "bench_history", "BM_Search50_Facade/iterations:3", "BM_Search50_SqliteC/iterations:3",
     "times", 1.5),
    ("message manager: 50,000 hits shown and scrolled vs a list view of the texts",
     "bench_history", "BM_ShowHits_ShowBox/iterations:2", "BM_ShowHits_ListView/iterations:2",
     "times", 3.0),
    ("user: main window shown and its conversation list painted after a successful login",
     "bench_mainwindow", "BM_LoginToMainWindowPainted/iterations:10/manual_time",
     "BM_ScriptedLoginAndBareWindow/iterations:10/manual_time", "times", 3.0),
    ("RSS with the main window open, the 50,000-user organisation loaded and one chat open",
     "bench_mainwindow", "BM_MemoryMainWindowOrganisationChat/iterations:1/manual_time#rss_MB",
     "BM_MemoryBareWidgetsWindow/iterations:1/manual_time#rss_MB", "MB", 150.0),
    ("burst: 10,000 texts from one sender stored and listed, our rate vs the server's accept rate",
     "bench_mainwindow", "BM_BurstToWindows/senders:1/iterations:1/manual_time#client_per_s",
     "BM_BurstToWindows/senders:1/iterations:1/manual_time#server_per_s", "rate", 0.95),
    ("burst: 10,000 texts from one sender, longest GUI-thread stretch (vs an idle second)",
     "bench_mainwindow", "BM_BurstToWindows/senders:1/iterations:1/manual_time#gui_longest_ms",
     "BM_BurstToWindows/senders:1/iterations:1/manual_time#gui_idle_longest_ms", "ms", 100.0),
    ("burst: 10,000 texts spread over 50 conversations, our rate vs the server's accept rate",
     "bench_mainwindow", "BM_BurstToWindows/senders:50/iterations:1/manual_time#client_per_s",
     "BM_BurstToWindows/senders:50/iterations:1/manual_time#server_per_s", "rate", 0.95),
    ("burst: 10,000 texts over 50 conversations, longest GUI-thread stretch (vs an idle second)",
     "bench_mainwindow", "BM_BurstToWindows/senders:50/iterations:1/manual_time#gui_longest_ms",
     "BM_BurstToWindows/senders:50/iterations:1/manual_time#gui_idle_longest_ms", "ms", 100.0),
    ("judging a picture: worst of 50,000 JPEG comments (.jpg, .gif) and 20 MB (vs reading it)",
     "bench_usabledownload", "BM_JudgeWorst/iterations:20/manual_time",
     "BM_ReadWorstThrough/iterations:20/manual_time", "ms", 50.0),
    ("judging a picture: worst 20 MB structures (stuffed JPEG, PNG chunks, GIF codes) vs reading",
     "bench_usabledownload", "BM_JudgeHostile20MB/iterations:20/manual_time",
     "BM_ReadHostile20MBThrough/iterations:20/manual_time", "ms", 50.0),
    ("chat window open, 2,000 texts arriving: MB per 1,000 above the closed window (vs closed)",
     "bench_chatmemory", "BM_MemoryArrivingOpenWindow/2000/iterations:1#MB_per_1000_above_closed",
     "BM_MemoryArrivingClosedWindow/iterations:1#MB_per_1000", "MB", 20.0),
    ("chat window open, 10,000 texts arriving: MB per 1,000 above the closed window (vs closed)",
     "bench_chatmemory", "BM_MemoryArrivingOpenWindow/10000/iterations:1#MB_per_1000_above_closed",
     "BM_MemoryArrivingClosedWindow/iterations:1#MB_per_1000", "MB", 20.0),
    ("history page of 20, 2,000 kept deletes of older texts in the chat (vs the store alone)",
     "bench_keptreads", "BM_NewestPage_KeptDeletes/2000", "BM_NewestPage_StoreAlone/2000", "ms", 2.0),
    ("history page of 20, 2,000 kept deletes among its newest 4,000 texts (vs the store alone)",
     "bench_keptreads", "BM_NewestPage_KeptDeletesInPage/2000", "BM_NewestPage_StoreAlone/2000",
     "ms", 2.0),
    ("kept writes' file at its cap (32,000 records) loaded at a login (vs reading it alone)",
     "bench_keptreads", "BM_KeptFileLoad/32000", "BM_KeptFileReadAlone/32000", "ms", 1000.0),
    ("kept writes' file of 8,000 records loaded at a login (vs reading it alone)",
     "bench_keptreads", "BM_KeptFileLoad/8000", "BM_KeptFileReadAlone/8000", "ms", 1000.0),
    ("a write while 78 MB an earlier version left wait for room (vs the store alone)",
     "bench_leftwrites", "BM_WriteWhileTheFileWaits/iterations:200",
     "BM_WriteStoreAlone/iterations:200", "ms", 1.0),
    ("chat window open, 2,000 texts paged in: MB per 1,000 above the closed window (vs closed)",
     "bench_chatmemory", "BM_MemoryPagedInOpenWindow/iterations:1#MB_per_1000_above_closed",
     "BM_MemoryArrivingClosedWindow/iterations:1#MB_per_1000", "MB", 20.0),
]
# The picture loader: each picture's decode at the size it is shown, its time
# and its process's peak, beside the toolkit's plain decode of a small camera
# picture (the benchmark prints each file's own size beside them).
for picture, shown in [("20kBaselineHead", "20,000² baseline JPEG as a head"),
                       ("47kProgressiveRow", "47,000² progressive JPEG (4.3 MB) in a row"),
                       ("6kProgressiveViewer", "6,000² progressive JPEG in the viewer"),
                       ("6kScreenGifRowAnimated", "GIF of a 6,000² screen, 201 frames, in a row"),
                       ("CameraRow", "6,000 x 4,000 camera JPEG in a row"),
                       ("CameraViewer", "6,000 x 4,000 camera JPEG in the viewer"),
                       ("5kPngWith20MBTextViewer", "5,000² PNG with 20 MB of text in the viewer"),
                       ("6kThumbnailRow", "6,000² thumbnail in a row"),
                       ("30kBaselineRow", "30,000² baseline JPEG in a row"),
                       ("16kOneComponentScanRow", "16,000² JPEG, one scan of one component (190 KB), in a row"),
                       ("24kOneComponentScanOwnSize", "24,000² JPEG, one scan of one component (420 KB), own size"),
                       ("65kFrameGifStillRow", "GIF, a 65,535² frame on a 1 x 1 screen (1.5 MB), in a row"),
                       ("65kFrameGif20FramesRowAnimated", "GIF, twenty 65,535² frames on a 1 x 1 screen, animated"),
                       ("5kPngWith15PalettesRow", "5,000² PNG with 15 suggested palettes of 8 MB, in a row")]:
    ours = f"BM_Picture/Loader{picture}/iterations:3/manual_time"
    base = "BM_Picture/BaselinePlainDecodeSmallCamera/iterations:3/manual_time"
    rows.append((f"picture loader: {shown}, ms (vs a small camera picture)", "bench_pictureloader",
                 ours, base, "ms", 3000.0))
    rows.append((f"picture loader: {shown}, peak MB (vs a small camera picture)",
                 "bench_pictureloader", ours + "#peak_MB", base + "#peak_MB", "MB", 600.0))
ran = set(os.path.splitext(f)[0].rsplit(".", 1)[0] for f in os.listdir(folder))
rows = [row for row in rows if row[1] in ran]

def entry_of(results, name):
    bench_name, _, counter = name.partition("#")
    entry = results.get(bench_name)
    if entry is None or (counter and counter not in entry):
        return None
    return entry, counter

def figure(found, kind):
    entry, counter = found
    if counter:
        return float(entry[counter]), kind
    if kind == "rate":
        return entry.get("items_per_second", 0.0), "/s"
    return seconds(entry) * 1e3, "ms"

print(f"Medians of {runs} runs; each ratio within one run.")
print(f"{'path':<74} {'ours':>14} {'baseline':>14} {'ratio':>8} {'goal':>8} met")
for name, bench, ours_name, base_name, kind, goal in rows:
    ours_figures, base_figures, ratios = [], [], []
    for run in range(1, runs + 1):
        results = load(bench, run)
        ours_found, base_found = entry_of(results, ours_name), entry_of(results, base_name)
        if ours_found is None or base_found is None:
            continue
        ours_value, unit = figure(ours_found, kind)
        base_value, _ = figure(base_found, kind)
        ours_figures.append(ours_value)
        base_figures.append(base_value)
        if kind == "share":
            ratios.append(base_value / ours_value)
        else:
            ratios.append(ours_value / base_value if base_value else float("inf"))
    if not ratios:
        print(f"{name:<74} {'-':>14} {'-':>14} {'-':>8} {'':>8} no result")
        continue
    ratio = statistics.median(ratios)
    ours_median = statistics.median(ours_figures)
    if kind in ("ms", "MB"):
        ratio_text = f"{ratio:.2f}x" if ratio != float("inf") else "-"
        goal_text, met = f"<={goal:g}{kind}", ours_median <= goal
    elif kind == "times":
        ratio_text, goal_text, met = f"{ratio:.2f}x", f"<={goal:g}x", ratio <= goal
    else:
        ratio_text, goal_text, met = f"{ratio * 100:.0f}%", f">={goal * 100:.0f}%", ratio >= goal
    unit = {"rate": "/s", "MB": "MB"}.get(kind, "ms")
    ours_text = f"{ours_median:.4g} {unit}"
    base_text = f"{statistics.median(base_figures):.4g} {unit}"
    print(f"{name:<74} {ours_text:>14} {base_text:>14} {ratio_text:>8} {goal_text:>8} {'yes' if met else 'NO'}")
PY
