# scripts/demo --road: the scanning client's walk over generated sheets (run by scripts/demo
# with BUILD CORPUS COUNT, after building devserver_program, sheetgen and scanwalk).
set -euo pipefail
build=$1
corpus=$2
count=$3
blank=$((count >= 2 ? 2 : 1))

echo "demo: generating $count clean sheets (a4-200, sheet $blank without exam number) in $corpus"
"$build/tools/sheetgen/sheetgen" --out "$corpus" --profile clean --count "$count" \
  --layout a4-200 --seed 1 --set blankNumberSheet="$blank" --set markedBoxes=1 --overwrite >/dev/null

# The number the operator types for the sheet whose exam number is blank.
blank_number=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["exam_number"])' \
  "$(ls "$corpus"/truth/*.json | sed -n "${blank}p")")

run="$corpus/run"
rm -rf "$run"
mkdir -p "$run/home" "$run/sane" "$run/pictures"
chmod 700 "$run/home" # also the runtime folder, which must be private
: >"$run/sane/dll.conf" # no SANE device: the folder scanner is the only one
cp "$build/client/scanwalk" "$run/"

. scripts/lib/devserver.sh
trap stop_devserver EXIT
start_devserver "$run/devserver.out" "$build/devserver/devserver" \
  --fixture devserver/fixtures/demo.json --corpus "$corpus" --log "$run/devserver.log"
write_client_ini "$run/scanwalk.ini" "$devserver_base"

# walk NAME ARGS...: scanwalk in the private home with the sheets in the folder scanner; its
# output in $run/NAME.out, its status in walked_NAME.
home="$run/home"
walk() {
  local name=$1 status=0
  shift
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
    XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen SANE_CONFIG_DIR="$run/sane" \
    TWAIN_FOLDER_SOURCES="$corpus/sheets" \
    "$run/scanwalk" "$run/pictures/$name" 13900139000 'Admin#2024' --exam 扫描演示考试 \
    --course 数学 --device "Folder sheets" --sheets "$count" --blank-number "$blank_number" \
    --save "$@" >"$run/$name.out" 2>&1 || status=$?
  printf -v "walked_$name" '%s' "$status"
}

echo "demo: scanning them with the client and saving them to devserver (scanwalk; pictures in $run/pictures)"
walk online
curl -sS --noproxy '*' "$devserver_base/devserver/summary" >"$run/summary-online.json"
# What devserver receives from here on is the local walk's.
online_requests=$(wc -l <"$run/devserver.log")
echo "demo: scanning them again in 先扫后传, kept in the local store"
walk local --scan-first
stop_devserver
local_writes=$({ python3 scripts/lib/platform-writes.py "$run/devserver.log" "$online_requests" ||
  true; } | wc -l)

python3 - "$corpus" "$run" "$home/data/qpln.db" "$walked_online" "$walked_local" "$local_writes" <<'PY'
import json
import pathlib
import sqlite3
import sys

corpus, run, store = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
walked = {"online": int(sys.argv[4]), "local": int(sys.argv[5])}
local_writes = int(sys.argv[6])
walks = {name: (run / f"{name}.out").read_text(encoding="utf-8", errors="replace")
         for name in walked}
# From the first sheet counted to the last row shown, in the online walk.
seconds = None
for line in walks["online"].splitlines():
    if line.startswith("rows seconds "):
        seconds = float(line.split()[2])

def expected_answers(truth):
    answers = {}
    for page in truth["pages"]:
        for question in page.get("choice", []):
            letters = "".join(chr(ord("A") + j) for j, option in enumerate(question["options"])
                              if option["mark"] == 2)
            answers[str(question["index"])] = letters or "#"
    return answers

def held_answers(text):
    answers = {}
    for entry in text.split(","):
        if ":" in entry:
            index, value = entry.split(":", 1)
            answers[index] = value
    return answers

def course_of(summary_file):
    summary = json.loads((run / summary_file).read_text(encoding="utf-8"))
    return next((c for c in summary["courses"] if c["courseId"] == "c-scan"),
                {"results": [], "pageImages": []})

truths = [json.loads(p.read_text(encoding="utf-8")) for p in sorted((corpus / "truth").glob("*.json"))]
course = course_of("summary-online.json")
results = {r["examNo"]: r for r in course["results"]}
images = {}
for image in course["pageImages"]:
    if image["stored"]:
        images.setdefault(image["examNo"], set()).add(image["pageNum"])

# The local walk's scan record: its papers and counters.
stored, counters = set(), (0, 0)
try:
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        row = db.execute("SELECT id, scan_amount, tobe_uploaded FROM scans "
                         "WHERE exam_name = '扫描演示考试' AND course_name = '数学'").fetchone()
        if row:
            counters = (row[1], row[2])
            stored = {r[0] for r in db.execute(
                "SELECT student_no FROM recogs WHERE scan_id = ?", (row[0],))}
except sqlite3.Error as error:
    print(f"demo: the local store cannot be read: {error}", file=sys.stderr)

lost = 0
for truth in truths:
    number = truth["exam_number"]
    result = results.get(number)
    if (result is None or held_answers(result["answers"]) != expected_answers(truth)
            or images.get(number, set()) != {1, 2} or number not in stored):
        lost += 1

problems = []
if counters != (len(stored), len(stored)):
    problems.append(f"the scan record counts {counters[0]} scanned and {counters[1]} to upload "
                    f"for {len(stored)} papers")
if local_writes:
    problems.append(f"devserver got {local_writes} results or page images from the local walk")

print()
print(f"sheets                          {len(truths)}")
print(f"sheets per second               {len(truths) / seconds:.1f}" if seconds else
      "sheets per second               (not every sheet got its row)")
print(f"results held by devserver       {len(course['results'])}")
print(f"page images held by devserver   {sum(len(p) for p in images.values())}")
print(f"papers in the local store       {len(stored)}")
print(f"lost                            {lost}")
for problem in problems:
    print(f"demo: {problem}")
for name, status in walked.items():
    if status:
        print(f"the {name} walk failed (exit status {status}):")
        print("".join("  " + line + "\n" for line in walks[name].splitlines()[-10:]), end="")
sys.exit(1 if lost or problems or any(walked.values()) else 0)
PY
