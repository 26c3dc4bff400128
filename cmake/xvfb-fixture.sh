#!/bin/sh
# Starts or stops the private X server the window tests share.
#   xvfb-fixture.sh start XVFB N PIDFILE     start `Xvfb :N` unless ours already runs
#   xvfb-fixture.sh stop N PIDFILE          end it and wait until its display is free
# A server that was just stopped can leave its lock file and socket behind for a
# moment; start clears them once their owner is gone, and only reports success when
# the lock names the server it started (not a previous one still closing).
set -u
lock_pid() { { tr -dc '0-9' <"/tmp/.X$1-lock"; } 2>/dev/null; }

case "$1" in
start)
  xvfb=$2 n=$3 pidfile=$4
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null &&
    [ "$(lock_pid "$n")" = "$(cat "$pidfile")" ]; then
    exit 0
  fi
  owner=$(lock_pid "$n")
  if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  fi
  setsid "$xvfb" ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$pidfile"
  i=0
  while [ $i -lt 200 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "Xvfb :$n ended at start-up (is another server on that display?)" >&2
      exit 1
    fi
    if [ "$(lock_pid "$n")" = "$pid" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
      exit 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "Xvfb :$n did not start within 20 s" >&2
  exit 1
  ;;
stop)
  n=$2 pidfile=$3
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    kill -9 "$pid" 2>/dev/null
    rm -f "$pidfile"
  fi
  exit 0
  ;;
esac
echo "usage: xvfb-fixture.sh start XVFB N PIDFILE | stop N PIDFILE" >&2
exit 2
