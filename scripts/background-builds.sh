# Sourced by test.sh: builds that run in the background at idle priority
# while the suites run, each a step of one background job, waited for where
# their trees are needed. The suites leave about a tenth of the cores idle
# (waiting on python checks, peers and the X server; measured on two cores),
# and a build at idle priority runs only then.
# The sourcing script defines end_stage_at TIME NOTE and the variables
# current and current_start (its stage table).

background_dir=""
background_pid=""

# Puts this shell, and so what it starts, at idle priority (SCHED_IDLE; the
# lowest nice value where that is refused).
idle_priority() {
  chrt -i -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
}

# start_background JOB [ARGUMENTS...]: runs the shell function JOB in the
# background at idle priority, in a process group of its own (stopped by
# stop_background_builds). JOB calls background_step for each build.
start_background() {
  background_dir="$(mktemp -d)"
  set -m
  (
    trap - EXIT
    idle_priority
    "$@"
  ) </dev/null &
  background_pid=$!
  set +m
}

# ccache_log_note FILE: "ccache H hits, M misses" from a statistics log
# (CCACHE_STATSLOG), which holds a line per counter a compile touched.
ccache_log_note() {
  awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit)$/ {h++} $1 == "cache_miss" {m++}
       END {printf "ccache %d hits, %d misses", h, m}' "$1" 2>/dev/null
}

# background_step NAME COMMAND...: one build of the background job: its
# output, start, end and status go to files that wait_build reads.
background_step() {
  local name="$1" status=0
  shift
  date +%s >"$background_dir/$name.start"
  # Its own ccache statistics: the global ones count the other builds too.
  CCACHE_STATSLOG="$background_dir/$name.ccache" "$@" >"$background_dir/$name.log" 2>&1 || status=$?
  date +%s >"$background_dir/$name.end"
  echo "$status" >"$background_dir/$name.status"
  return "$status"
}

# wait_build NAME STAGE: waits for the step, prints its output and ends the
# stage STAGE as the step ran (its own start to end), noting how long the
# foreground waited and ccache's hits and misses. Status 1 when the step
# failed or never ran (an earlier step failed).
wait_build() {
  local name="$1" waited_from
  current="$2"
  waited_from=$(date +%s)
  while [ ! -e "$background_dir/$name.status" ] && kill -0 "$background_pid" 2>/dev/null; do sleep 1; done
  cat "$background_dir/$name.log" 2>/dev/null || true
  local status=1 start end note waited
  [ -e "$background_dir/$name.status" ] && status="$(cat "$background_dir/$name.status")"
  start="$(cat "$background_dir/$name.start" 2>/dev/null || echo "$waited_from")"
  end="$(cat "$background_dir/$name.end" 2>/dev/null || date +%s)"
  current_start="$start"
  waited=$(($(date +%s) - waited_from))
  note="beside the suites, waited $(printf '%d:%02d' $((waited / 60)) $((waited % 60)))"
  [ -e "$background_dir/$name.ccache" ] && note="$note, $(ccache_log_note "$background_dir/$name.ccache")"
  if [ "$status" != 0 ]; then
    [ -e "$background_dir/$name.status" ] || note="not run, $note"
    echo "the $2 failed (status $status)" >&2
    end_stage_at "$end" "FAILED, $note"
    return 1
  fi
  end_stage_at "$end" "$note"
}

# Stops what is left of the background job and removes its files.
stop_background_builds() {
  [ -n "$background_pid" ] && kill -- "-$background_pid" 2>/dev/null || true
  [ -n "$background_dir" ] && rm -rf "$background_dir" || true
  background_pid=""
  background_dir=""
}
