#!/usr/bin/env bash
# Counts how often each thread of process PID blocked (voluntary context switches: each one is
# a later wake-up) and was preempted (involuntary) over SECONDS, from /proc/PID/task/*/status,
# and prints one line per thread and a total, per second. Usage: scripts/count-wakeups.sh PID SECONDS
# Called by scripts/measure-demo.sh while the demo runs.
set -euo pipefail
pid=$1
seconds=$2

# One line per thread: TID NAME VOLUNTARY INVOLUNTARY.
sample() {
  for dir in /proc/"$pid"/task/*; do
    [[ -d $dir ]] || continue
    local tid=${dir##*/} name v n
    name=$(tr ' ' '_' <"$dir/comm" 2>/dev/null) || continue
    v=$(sed -n 's/^voluntary_ctxt_switches:\s*//p' "$dir/status" 2>/dev/null) || continue
    n=$(sed -n 's/^nonvoluntary_ctxt_switches:\s*//p' "$dir/status" 2>/dev/null) || continue
    [[ $tid == "$pid" ]] && name="main"
    echo "$tid $name $v $n"
  done
}

before=$(sample)
sleep "$seconds"
after=$(sample)
# Threads present at both samples only; a thread that came or went meanwhile is left out.
awk -v secs="$seconds" '
  NR == FNR { v[$1] = $3; n[$1] = $4; next }
  ($1 in v) {
    dv = ($3 - v[$1]) / secs; dn = ($4 - n[$1]) / secs
    printf "wake-ups: thread %-16s %7.1f per second blocked, %6.1f preempted\n", $2, dv, dn
    tv += dv; tn += dn
  }
  END { printf "wake-ups: all threads             %7.1f per second blocked, %6.1f preempted\n", tv, tn }
' <(echo "$before") <(echo "$after")
