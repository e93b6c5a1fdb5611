#!/usr/bin/env bash
# The template walk on a sheet whose back starts with choice blocks right under its title:
# every printed area is drawn on its own side and the save asks nothing about the platform's
# questions. Usage: template_walk_test.sh SHEETGEN TEMPLATEWALK
set -euo pipefail
sheetgen=$1
walk=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$sheetgen" --out "$work/corpus" --profile clean --count 1 --layout a4-200-back >/dev/null
mkdir "$work/sane"
: >"$work/sane/dll.conf" # no scanner but the walk's own folder source
status=0
SANE_CONFIG_DIR="$work/sane" QT_QPA_PLATFORM=offscreen "$walk" "$work/out" \
  "$work/corpus/template.json" "$work/corpus/template/front.png" \
  "$work/corpus/template/back.png" >"$work/log" 2>&1 || status=$?
grep -E '^(NOT DRAWN|areas drawn|question|保存结果)|templatewalk:' "$work/log" || true
[ "$status" -eq 0 ] || { echo "templatewalk ended with $status"; exit 1; }
grep -q '^areas drawn: [0-9]*, not drawn: 0$' "$work/log"
