#!/usr/bin/env bash
# The devserver program serves a fixture (and a corpus's course) and answers curl on the port
# it prints; a folder that is no corpus stops it with a message.
set -euo pipefail
program=$1
fixture=$2
work=$(mktemp -d)
pid=""
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/corpus/template" "$work/corpus/truth"
echo '[{"pagenum":65537},{"pagenum":65538}]' >"$work/corpus/template.json"
echo front >"$work/corpus/template/front.png"
echo back >"$work/corpus/template/back.png"
echo '{"id":"0001","exam_number":"24070001"}' >"$work/corpus/truth/0001.json"
if "$program" --fixture "$fixture" --corpus "$work" >"$work/refused" 2>&1; then
  echo "a folder without a corpus was served"; exit 1
fi
grep -q 'template.json' "$work/refused"

"$program" --fixture "$fixture" --corpus "$work/corpus" --log "$work/requests.jsonl" > "$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^http port' "$work/out" && break
  sleep 0.1
done
port=$(awk '/^http port/ {print $3}' "$work/out")
[ -n "$port" ] || { cat "$work/out"; exit 1; }

reply=$(curl -sS --noproxy '*' -H 'Token: not-a-token' "http://127.0.0.1:$port/platform/api/user/get_current_user")
echo "$reply" | grep -q '"code":8801' || { echo "unexpected reply: $reply"; exit 1; }
grep -q '"path":"/platform/api/user/get_current_user"' "$work/requests.jsonl"
if grep -q 'not-a-token' "$work/requests.jsonl"; then
  echo "the token reached the request log"; exit 1
fi
summary=$(curl -sS --noproxy '*' "http://127.0.0.1:$port/devserver/summary")
echo "$summary" | grep -q '"courseId":"c-scan"' || { echo "no corpus course: $summary"; exit 1; }
echo "devserver program: 2 passed, 0 failed"
