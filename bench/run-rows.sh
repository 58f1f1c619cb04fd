#!/usr/bin/env bash
# Runs, once each, every bench row the program's speed and memory are judged by, and prints one table:
# the figure, the target and whether it is within it. Builds nothing: give it a build folder in which
# Inkbay and the benches are already built (RelWithDebInfo or Release), e.g.
#
#   cmake --build build --parallel 3 --target Inkbay app_typing_bench editor_typing_bench \
#         app_cold_start_bench app_first_start_bench library_search_bench library_database_bench cloud_pass_bench \
#         paste_path_bench
#   bench/run-rows.sh build
#
# Each bench's whole output is kept in the log folder (the second argument, else a new folder under
# /tmp), for its per-case figures. Wall-time rows mean something only on a quiet machine: the load
# average before and after the run is printed with the table. Runs unattended: the benches that start
# the program start a private X display (Xvfb, openbox, trayer) and, for the start and memory rows, a
# session bus of their own; the editor bench runs under xvfb-run. About 12 minutes.

set -u

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_FOLDER [LOG_FOLDER]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
logs=${2:-$(mktemp -d /tmp/run-rows-XXXXXX)}
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

missing=0
for program in Inkbay/App/Inkbay bench/app_typing_bench bench/app_typing_bare bench/editor_typing_bench bench/app_cold_start_bench \
    bench/app_first_start_bench bench/app_cold_start_bare bench/app_cold_start_read bench/app_cold_start_floor bench/library_search_bench bench/library_database_bench bench/cloud_pass_bench bench/paste_path_bench; do
    if [ ! -x "$build/$program" ]; then
        echo "not built: $build/$program" >&2
        missing=1
    fi
done
for tool in Xvfb xvfb-run xauth openbox trayer xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing tool: $tool" >&2
        missing=1
    fi
done
[ "$missing" = 0 ] || exit 2

# The benches' libraries go on a real disk, beside the logs.
export QUILLNEST_BENCH_DIR="$logs/libraries"
mkdir -p "$QUILLNEST_BENCH_DIR"
# Benches draw with the toolkit's own fonts and style, whatever the desktop around them says.
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
commit=$(git -C "${source_dir:-.}" rev-parse --short HEAD 2>/dev/null || echo unknown)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)

# run NAME TIMEOUT_SECONDS COMMAND...: runs one bench, its output in $logs/NAME.log.
run() {
    local name=$1 limit=$2
    shift 2
    local begin=$(date +%s)
    printf '%-16s ' "$name" >&2
    (cd "$build" && timeout --kill-after=30 "$limit" "$@") >"$logs/$name.log" 2>&1
    local status=$?
    printf 'exit %d after %d s\n' "$status" $(($(date +%s) - begin)) >&2
    echo "$status" >"$logs/$name.status"
}

echo "Running every row, one run each; logs in $logs" >&2
# 3 rounds of each program: the median of three, about 3 minutes.
run typing 900 bench/app_typing_bench 3
run editor 900 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bench/editor_typing_bench --benchmark_filter='BM_TypingAndRepaint'
run start-memory 900 bench/app_cold_start_bench
run first-start 600 bench/app_first_start_bench 5
run search 600 bench/library_search_bench --keystrokes
run save 900 bench/library_database_bench --benchmark_filter='OneNoteChanged_.*/100000'
run cloud 600 bench/cloud_pass_bench
run paste 900 bench/paste_path_bench 3

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The first line of a log that holds the pattern (an extended regular expression).
line() { grep -E -m1 -- "$2" "$logs/$1.log" 2>/dev/null; }
# From such a line: its figure (what stands between its label, ending in STRIP, and "(target").
figure() { sed -E -e 's/\(target.*//' -e "s/^.*$1//" -e 's/^ +//' -e 's/ +$//' -e 's/ +/ /g'; }
# The verdict the bench printed after the target: "ok" or "OVER", maybe followed by more figures.
verdict() {
    case "$1" in
        *" ok" | *" ok;"*) echo "within" ;;
        *OVER*) echo "OVER" ;;
        *) echo "?" ;;
    esac
}

rows=()
over=0
unmeasured=0
# row LABEL TARGET LOG PATTERN STRIP: one row of the table, from the first line of LOG matching PATTERN;
# STRIP ends the bench's own label on that line.
row() {
    local label=$1 target=$2 log=$3 pattern=$4 strip=$5
    local text
    text=$(line "$log" "$pattern")
    if [ -z "$text" ]; then
        rows+=("$label|not measured: see $log.log (exit $(cat "$logs/$log.status" 2>/dev/null))|$target|NOT MEASURED")
        unmeasured=$((unmeasured + 1))
        return
    fi
    local v
    v=$(verdict "$text")
    [ "$v" = OVER ] && over=$((over + 1))
    rows+=("$label|$(figure "$strip" <<<"$text")|$target|$v")
}

row "Whole-program CPU per key (typing, vs bare program)" "<= 1.3x" typing 'processor time per key' 'per key'
row "Busy after the last key (CPU time)" "<= 0.1 s" typing 'busy after the last key' 'last key'
row "Key + repaint, 100,000 characters (vs setHtml QTextEdit)" "<= 1.3x" editor "deferred work run, 100k" ', 100k'
row "Key + repaint, 1 MB, no folds or pictures (vs setHtml QTextEdit)" "<= 1.3x" editor "1 MB, no folds or pictures" 'pictures'
row "  same, deferred work run" "<= 1.3x" editor "deferred work run, 1 MB  " ', 1 MB'
row "Key + repaint, 1 MB with 50 pictures (vs the same)" "<= 1.3x" editor "deferred work run, 1 MB \\+ 50 pictures" 'pictures'
row "Peak RSS, 10,000 realistic notes (vs bare program)" "<= 1.3x" start-memory 'memory, peak' 'peak'
row "Idle RSS, 10,000 realistic notes (vs bare program)" "<= 1.3x" start-memory 'memory, idle' 'idle 1 s'
row "Search per keystroke, 100,000 notes, quiet (median key)" "<= 0.25x" search 'median keystroke +[0-9.]+ ms' 'keystroke'
row "  same, worst prefix against its own baseline" "<= 0.25x" search 'worst prefix "[^"]*" +[0-9.]+x' 'worst prefix'
row "Search per keystroke, other cores busy (median key)" "<= 0.25x" search 'median keystroke [0-9]+ cores busy' 'cores busy'
row "  same, worst prefix against its own baseline" "<= 0.25x" search 'worst prefix "[^"]*" [0-9]+ cores busy' 'worst prefix'
row "Start to first paint, 10,000 notes (vs bare program)" "<= 2x" start-memory '^ +ratio ' 'ratio'
row "First start, empty library: tray icon shows (vs bare program)" "<= 1.3x" first-start 'first start, tray icon' 'tray icon'
row "First start, empty library: panel shows (vs bare program)" "<= 1.3x" first-start 'first start, panel' 'panel'
row "Start, existing empty library: tray icon shows (vs bare program)" "<= 1.3x" first-start 'empty library, tray icon' 'tray icon'
row "Start, existing empty library: panel shows (vs bare program)" "<= 1.3x" first-start 'empty library, panel' 'panel'
row "One-note save, 100,000 notes (vs bare SQLite)" "<= 1.3x" save 'one changed note, 100000 notes' '100000 notes'
row "First cloud upload, 30,000 notes: interface thread's own work" "<= 100 ms" cloud '30000 notes: interface' 'own work'
row "First cloud upload, 10,000 -> 30,000 notes (vs linear)" "<= 1.33" cloud 'growth 10,000' 'notes:'
row "First cloud pull, 30,000 notes applied: interface thread's own work" "<= 100 ms" cloud '  applied: interface' 'own work'
row "First cloud pull, 30,000 notes written back: interface thread's own work" "<= 100 ms" cloud 'every note written back: interface' 'own work'
row "First cloud pull, 40,000 notes, none passed over: interface thread's own work" "<= 100 ms" cloud 'none passed over: interface' 'own work'
row "First cloud pull, 40,000 notes, 10% passed over: interface thread's own work" "<= 100 ms" cloud '10% passed over: interface' 'own work'
row "First cloud pull, 40,000 notes, all passed over: interface thread's own work" "<= 100 ms" cloud 'all passed over: interface' 'own work'
row "First cloud pull, 40,000 notes, 10,000 held back: interface thread's own work" "<= 100 ms" cloud '10,000 held back: interface' 'own work'
row "Paste to stored note, coloured HTML, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, coloured code, HTML' 'code, HTML:'
row "Paste to stored note, RTF run per token, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, code, RTF' 'per token:'
row "Paste to stored note, nested lists, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, nested lists' 'lists, HTML:'
row "Paste to stored note, 2 MB coloured HTML (vs setHtml)" "<= 3x" paste 'coloured HTML 2 MB stored' 'setHtml:'
row "Paste to stored note, tables, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, tables' 'tables, HTML:'
row "Paste to stored note, links across paragraphs, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, links across' 'paragraphs:'
row "Paste to stored note, addresses in text, 1 -> 2 MB (vs linear)" "<= 1.3x" paste 'growth 1 MB -> 2 MB, addresses' 'text, HTML:'
for shape in "small notes" "deleted notes" "an unread array inside a note's payload" "unread keys inside notes' payloads" \
    "one large payload of unread keys" "every pulled note written back" "every note written" \
    "small notes, appearance written back" "deleted notes without a payload"; do
    row "Cloud pass peak, $shape (vs its reply)" "<= 3x" cloud "^  $shape  " 'records:'
done

echo
echo "Speed and memory rows: commit $commit, build $build ($build_type), $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Load average before: $load_before   after: $load_after   ($(($(date +%s) - started)) s in all)"
if awk -v l="${load_before%% *}" -v n="$(nproc)" 'BEGIN { exit !(l > n / 4) }'; then
    echo "NOTE: the machine was not quiet before the run; wall-time rows (start, save, search, key + repaint) are then unreliable."
fi
echo
{
    echo "Row|Figure|Target|Verdict"
    echo "---|---|---|---"
    printf '%s\n' "${rows[@]}"
} | column -t -s '|'
echo
cat <<'EOF'
Baselines, each measured in the same run as the figure it divides:
- Each figure is the program's, then the baseline's own figure it is divided by, then the ratio.
- typing: 300 keys, one every 60 ms, at the end of a stored 100,000-character note with 50 pictures,
  opened from the list; processor time of the whole process from the first key until idle, against a
  bare toolkit program (tray icon, panel-sized window, plain QTextEdit holding the same note and
  pictures via setHtml) typed the same way. "Busy after the last key" is the program's own time.
- key + repaint: one key in the middle of the note plus a repaint, alone and with the work the key
  left for later that falls due within the 60 ms before the next key, against a plain QTextEdit given
  the HTML of the very document the editor shows (and its pictures, where it has some), in the same
  process on the same platform; the two type in turn, key by key (median key's wall time over every
  repetition). At 100,000 characters the note holds every block kind (headings, paragraphs, bullets,
  checklists, numbered lists, quotes, links, some code); at 1 MB, headings, lists, quotes, links and
  code, none of it folded, without pictures and, in the row beside it, with 50.
- memory: resident set of the whole program on a library of 10,000 rich-text notes of about 1 KiB
  (lists, checklists, code, links, accented, CJK and emoji text; two active spaces and an archived
  one, groups, 1 % in the trash, 40 with a photo; about 22 MiB of rich text), at its peak and after a
  second idle, against a bare program that reads every row of the same database, keeps every note's
  text in one hash (not the rich text, which the program reads only when a note opens) and shows a
  tray icon and a window; both on a private X display with a tray and a session bus.
- search: each prefix of "meetings" typed into the search of 100,000 notes, the keystroke timed until
  the note list of a panel-sized window is laid out with the cards in view built (the store's search
  alone printed beside it), against a one-thread scan of the same texts folded in advance searching
  the same prefix; then again with a spinning thread on every other core. The worst row is the prefix
  furthest from its own baseline.
- start: a whole process from exec to the panel's first paint against the bare program above, on the
  same display and bus.
- first start: a fresh home folder without a library, on a private X display with a tray and a
  session bus (no settings portal answers on it); from exec
  until the tray icon, and until the panel, is on screen, against the bare program given an empty
  database (median of 5 rounds, taken in turn). Then the same in a home folder whose library exists
  and is empty (one space, no notes), the bare program reading that library.
- bare programs: their tray icon is a picture drawn in memory, not a style's icon looked up on disk.
- save: one changed note written to a library of 100,000 notes, against bare SQLite writing the
  same row and the manifest in one transaction.
- cloud: a first upload of 10,000 and of 30,000 small notes over a loopback server that answers as
  the backend does (on a thread of its own); the interface thread's own processor time between two
  answers, and the whole pass's time at 30,000 against 10,000 notes divided by 3; the same processor
  time through a new computer's first pull of 30,000 notes, applied, and with every note written
  back; and through a first pull of 40,000 notes of which none, 10 % or all are in a form this version
  cannot read, or 10,000 name a rich text object the server's storage does not hold. Then whole passes
  in a child process, each against a reply of about 32 MiB in one shape (or, for a first upload to
  an empty cloud, the replies of its writes): the peak growth of the resident size against the reply.
- paste: a paste from the clipboard to the stored note without a widget (the item read and made the
  note's content as on the worker, put into the note's document a piece at a time in place of its
  placeholder, the stored form made and written as the store writes it), the thread's processor time
  at 100 KB, 1 MB and 2 MB of syntax-coloured code as a web page gives it (a span for every token),
  of code as a code editor gives it in RTF (a run for every token), of HTML lists 0 to 5 deep, of HTML
  tables, of links running from one paragraph into the next and of text with an address in every line
  (linked as it arrives) (the least of 3 rounds); the time at 2 MB against twice the time at 1 MB, and at 2 MB of coloured HTML against
  the toolkit's own QTextDocument::setHtml of the same HTML (whose own growth is printed beside it).
EOF
echo
echo "$over row(s) over target, $unmeasured not measured. Full output: $logs/*.log"
[ "$over" = 0 ] && [ "$unmeasured" = 0 ]
