#!/usr/bin/env bash
# The devserver program serves a fixture and answers curl on the port it prints.
set -euo pipefail
program=$1
fixture=$2
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$program" --fixture "$fixture" --log "$work/requests.jsonl" > "$work/out" 2>&1 &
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
echo "devserver program: 1 passed, 0 failed"
