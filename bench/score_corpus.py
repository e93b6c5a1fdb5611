#!/usr/bin/env python3
"""Scores `quillon batch` output against a sheet-generator corpus's truth.

usage: score_corpus.py CORPUS_DIR BATCH_OUTPUT.jsonl [--misses N]

Prints one table line per measure (options, questions, sheets, exam numbers, single boxes,
attach codes) with counts and percentages, then up to N misses of each kind.

"options (split rule)" counts as right either reading of the options whose outcome the
option judgement leaves to its split at the largest jump in darkness: a weaker mark (light,
partial, tick, faint) in a question that also holds a solid one, and erased residue alone in its
question. The truth calls these marked and unmarked; the judgement reads them by darkness.
"""
import json
import os
import sys
from collections import Counter


def load_lines(path):
    sheets, summary = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            value = json.loads(line)
            if "id" in value:
                sheets[value["id"]] = value
            else:
                summary = value
    return sheets, summary


def boxes_by_place(truth_page):
    return {(b["what"], tuple(b["rect"])): b for b in truth_page.get("isolated", [])}


WEAK_MARKS = ("light", "partial", "tick", "faint")


def split_rule_decides(kinds, j):
    """Whether option j's reading is left to the split rule (either value is as designed)."""
    kind = kinds[j]
    if kind in WEAK_MARKS:
        return "solid" in kinds
    if kind == "erased":
        return all(k in ("none", "erased") for k in kinds)
    return False


def score(corpus, output, show):
    sheets, summary = load_lines(output)
    tally = Counter()
    misses = {k: [] for k in ("option", "number", "isolated", "attach")}
    with open(os.path.join(corpus, "manifest.jsonl"), encoding="utf-8") as f:
        manifest = [json.loads(line) for line in f if line.strip()]
    for entry in manifest:
        sid = entry["id"]
        with open(os.path.join(corpus, entry["truth"]), encoding="utf-8") as f:
            truth = json.load(f)
        got = sheets.get(sid, {})
        tally["sheets"] += 1
        attach = got.get("attach")
        tally["attach_ok"] += attach == truth["attach"]
        if attach != truth["attach"]:
            misses["attach"].append(f"{sid}: attach {attach}, expected {truth['attach']}")
        readable = attach is not None and attach >= 0
        result = got.get("result") or []
        sheet_ok = readable
        # Choice options, question by question.
        for p, page in enumerate(truth["pages"]):
            rpage = result[p] if readable and p < len(result) and isinstance(result[p], dict) else {}
            rchoice = rpage.get("choice") or []
            for q, question in enumerate(page.get("choice", [])):
                values = rchoice[q].get("value", []) if q < len(rchoice) else []
                expected = [o["mark"] for o in question["options"]]
                tally["questions"] += 1
                tally["options"] += len(expected)
                kinds = [o["kind"] for o in question["options"]]
                right = sum(1 for j, e in enumerate(expected) if j < len(values) and values[j] == e)
                tally["options_ok"] += right
                tally["options_split_ok"] += sum(
                    1 for j, e in enumerate(expected)
                    if j < len(values) and (values[j] == e or split_rule_decides(kinds, j)))
                if right == len(expected) and len(values) == len(expected):
                    tally["questions_ok"] += 1
                else:
                    sheet_ok = False
                    misses["option"].append(
                        f"{sid} page {p} question {question['index']}: {values} expected "
                        f"{expected} {kinds}")
        # Exam number: barcode or number grid, as written into the result's barcode value.
        expected_number = truth.get("number_text", "")
        value = ""
        if readable and result and isinstance(result[0], dict):
            barcode = result[0].get("barcode")
            if isinstance(barcode, dict):
                value = barcode.get("value", "") or ""
        tally["numbers"] += 1
        if value == expected_number:
            tally["numbers_ok"] += 1
        else:
            sheet_ok = False
            misses["number"].append(f"{sid}: read '{value}', expected '{expected_number}'")
        # Single boxes, matched by kind and rectangle.
        judged = {(b["kind"], tuple(b["rect"])): b.get("value") for b in got.get("isolated", [])}
        for p, page in enumerate(truth["pages"]):
            for place, box in boxes_by_place(page).items():
                tally["isolated"] += 1
                value = judged.get(place)
                # 1 and 2 both mean "filled" to the client.
                filled = value is not None and value >= 1
                if readable and filled == (box["expected"] == 2):
                    tally["isolated_ok"] += 1
                else:
                    sheet_ok = False
                    misses["isolated"].append(
                        f"{sid} page {p} {box['what']} {box.get('name', '')}: {value}, expected "
                        f"{box['expected']} ({box.get('kind', '')})")
        tally["sheets_ok"] += sheet_ok

    def line(name, ok, total):
        pct = 100.0 * ok / total if total else 100.0
        return f"| {name:<22} | {ok:>7} / {total:<7} | {pct:8.3f} % |"

    print(f"corpus {corpus}")
    print("| measure                |  right / total   |  percent   |")
    print("|------------------------|------------------|------------|")
    print(line("options", tally["options_ok"], tally["options"]))
    print(line("options (split rule)", tally["options_split_ok"], tally["options"]))
    print(line("questions", tally["questions_ok"], tally["questions"]))
    print(line("sheets (all correct)", tally["sheets_ok"], tally["sheets"]))
    print(line("exam numbers", tally["numbers_ok"], tally["numbers"]))
    print(line("single boxes", tally["isolated_ok"], tally["isolated"]))
    print(line("attach codes", tally["attach_ok"], tally["sheets"]))
    if summary:
        print(f"sheets per second: {summary.get('sheetsPerSecond', 0):.2f}")
    for kind, items in misses.items():
        for item in items[:show]:
            print(f"miss ({kind}): {item}")
        if len(items) > show:
            print(f"... {len(items) - show} more {kind} misses")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    show = 10
    if "--misses" in argv:
        show = int(argv[argv.index("--misses") + 1])
    score(argv[1], argv[2], show)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
