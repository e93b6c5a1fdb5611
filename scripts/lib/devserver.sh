# Shared by scripts/client and scripts/demo: devserver on a free loopback port and the
# client's ini file pointing at it. Source it; it defines functions only.

# start_devserver OUT_FILE ARGS...: starts the devserver program in the background with ARGS,
# its first lines going to OUT_FILE; sets devserver_pid and devserver_base
# (http://127.0.0.1:PORT). Fails when it does not start.
start_devserver() {
  local out=$1
  shift
  : >"$out"
  "$@" >"$out" 2>&1 &
  devserver_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^http port' "$out" && break
    kill -0 "$devserver_pid" 2>/dev/null || { cat "$out" >&2; return 1; }
    sleep 0.1
  done
  local port
  port="$(sed -n 's/^http port //p' "$out")"
  [ -n "$port" ] || { echo "devserver did not start" >&2; return 1; }
  devserver_base="http://127.0.0.1:$port"
}

# stop_devserver: stops the devserver started above, by its process id.
stop_devserver() {
  if [ -n "${devserver_pid:-}" ]; then
    kill "$devserver_pid" 2>/dev/null || true
    wait "$devserver_pid" 2>/dev/null || true
    devserver_pid=""
  fi
}

# write_client_ini FILE BASE: the client's ini for the platform, object store and key of
# the demo fixture served at BASE.
write_client_ini() {
  local base=$2
  cat >"$1" <<INI
[Server]
Login1=$base/passport
Login2=$base/platform
Affair=$base/mark
Exam=$base/exam
Environments=test
ApiDomain=exam.invalid
PasswordKey=Tq7vWm2Xk9Lp4Rz8
[Server.test]
Login1=$base/passport
Login2=$base/platform
Affair=$base/mark
Exam=$base/exam
[Storage]
Endpoint=$base
AccessKeyId=DemoKeyId0123456789ABCDE
AccessKeySecret=DemoKeySecret0123456789abcdefg
[Network]
AllowLoopbackHttp=1
INI
}
