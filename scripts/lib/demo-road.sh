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

echo "demo: scanning them with the client (scanwalk; pictures in $run/pictures)"
walked=0
home="$run/home"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
  XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen SANE_CONFIG_DIR="$run/sane" \
  TWAIN_FOLDER_SOURCES="$corpus/sheets" \
  "$run/scanwalk" "$run/pictures" 13900139000 'Admin#2024' --exam 扫描演示考试 --course 数学 \
  --device "Folder sheets" --sheets "$count" --blank-number "$blank_number" --save \
  >"$run/scanwalk.out" 2>&1 || walked=$?
curl -sS --noproxy '*' "$devserver_base/devserver/summary" >"$run/summary.json"
stop_devserver

python3 - "$corpus" "$run/summary.json" "$run/scanwalk.out" "$walked" <<'PY'
import json
import pathlib
import sys

corpus, summary_file, walk_file, walked = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
walk = pathlib.Path(walk_file).read_text(encoding="utf-8", errors="replace")
# From the first sheet counted to the last row shown.
seconds = None
for line in walk.splitlines():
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

truths = [json.loads(p.read_text(encoding="utf-8")) for p in sorted((corpus / "truth").glob("*.json"))]
course = next((c for c in json.load(open(summary_file, encoding="utf-8"))["courses"]
               if c["courseId"] == "c-scan"), {"results": [], "pageImages": []})
results = {r["examNo"]: r for r in course["results"]}
images = {}
for image in course["pageImages"]:
    if image["stored"]:
        images.setdefault(image["examNo"], set()).add(image["pageNum"])

lost = 0
for truth in truths:
    number = truth["exam_number"]
    result = results.get(number)
    if (result is None or held_answers(result["answers"]) != expected_answers(truth)
            or images.get(number, set()) != {1, 2}):
        lost += 1

print()
print(f"sheets                          {len(truths)}")
print(f"sheets per second               {len(truths) / seconds:.1f}" if seconds else
      "sheets per second               (not every sheet got its row)")
print(f"results held by devserver       {len(course['results'])}")
print(f"page images held by devserver   {sum(len(p) for p in images.values())}")
print(f"lost                            {lost}")
if walked:
    print(f"the walk failed (exit status {walked}):")
    print("".join("  " + line + "\n" for line in walk.splitlines()[-10:]), end="")
sys.exit(1 if walked or lost else 0)
PY
