#!/usr/bin/env bash
# The archive script on a real one-machine Slurm cluster: munged, slurmctld
# and slurmd started here from a configuration written here, an archive of
# captures decoded as a job array, the merged results held against a local
# run and against one analyser run per file, a task killed half-way reported
# and completed by retry. The daemons are stopped by their pids at the end.
#   archive_test.sh ANALYSER ARCHIVE_SCRIPT DEMO_CAPTURE
set -euo pipefail
analyser=$(readlink -f "$1")
archive=$(readlink -f "$2")
demo=$(readlink -f "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then echo "skipped: the Slurm daemons of this test run as root"; exit 77; fi
for tool in munged slurmctld slurmd sbatch squeue sinfo sqlite3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (./dev test installs slurm-wlm, munge, sqlite3)"
done

work=$(mktemp -d /tmp/v5ua-archive-test.XXXXXX)
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]+"${pids[@]}"}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]+"${pids[@]}"}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap stop_daemons EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# ---- the cluster ---------------------------------------------------------
mkdir -p "$work"/{ctld,spool,log}
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge.key"
munged --force -S "$work/munge.sock" --key-file="$work/munge.key" --log-file="$work/log/munged.log" \
  --pid-file="$work/munged.pid" --seed-file="$work/munged.seed"
pids+=("$(cat "$work/munged.pid")")
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
cat >"$work/slurm.conf" <<CONF
ClusterName=v5uatest
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge.sock
CredType=cred/munge
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MinJobAge=3600
NodeName=localhost CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -f "$SLURM_CONF"
for _ in $(seq 100); do [ -s "$work/slurmctld.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -f "$SLURM_CONF" -N localhost
for _ in $(seq 100); do [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmd.pid")")
# Slurm's own word that the node takes jobs, with a deadline.
for _ in $(seq 300); do
  [ "$(sinfo -h -N -o %t 2>/dev/null)" = idle ] && break
  sleep 0.1
done
[ "$(sinfo -h -N -o %t)" = idle ] || fail "the node did not come up: $(tail -5 "$work/log/slurmd.log")"

# ---- the archive: four captures of different lengths ---------------------
mkdir -p "$work/archive"
"$analyser" -r "$demo" -c 30 -w "$work/archive/a first 30.pcap" >/dev/null
"$analyser" -r "$demo" -c 60 -w "$work/archive/b'quote.pcap" >/dev/null
cp "$demo" "$work/archive/c.pcapng"
gzip -c "$demo" >"$work/archive/d.pcapng.gz"
args=(-- -z v5ua,msgs -z sctp,assoc)

"$archive" run --local --input "$work/archive" --output "$work/local" --per-task 2 --format sqlite \
  --analyser "$analyser" "${args[@]}" >/dev/null
[ -s "$work/local/all.stats.json" ] || fail "the local run wrote no all.stats.json"

# One analyser run per file, merged by the analyser itself.
per_file=()
i=0
while IFS= read -r -d '' f; do
  "$analyser" -q -z v5ua,msgs -z sctp,assoc --stats-json "$work/single-$i.json" -r "$f" >/dev/null
  per_file+=("$work/single-$i.json")
  i=$((i + 1))
done < <(find "$work/archive" -type f -print0 | sort -z)
"$analyser" --merge-stats "${per_file[@]}" >"$work/singles.json"
cmp -s "$work/singles.json" "$work/local/all.stats.json" ||
  fail "the local run's statistics differ from --merge-stats of one run per file"

# ---- the same on the cluster ---------------------------------------------
"$archive" submit --input "$work/archive" --output "$work/cluster" --per-task 1 --format sqlite \
  --analyser "$analyser" "${args[@]}" 2>/dev/null
"$archive" wait --output "$work/cluster" >"$work/cluster.status" || fail "cluster run: $(cat "$work/cluster.status")"
grep -q "tasks: 4, done: 4, failed: 0" "$work/cluster.status" || fail "cluster status: $(cat "$work/cluster.status")"
cmp -s "$work/cluster/all.stats.json" "$work/local/all.stats.json" ||
  fail "the cluster run's statistics differ from the local run's"
query="SELECT c.file, count(*), sum(f.length) FROM frames f JOIN captures c ON c.id = f.capture_id GROUP BY c.id ORDER BY c.id;
       SELECT count(*) FROM messages; SELECT count(*) FROM fields;"
[ "$(sqlite3 "$work/cluster/all.sqlite" "$query")" = "$(sqlite3 "$work/local/all.sqlite" "$query")" ] ||
  fail "the joined databases differ"
[ "$(sqlite3 "$work/cluster/all.sqlite" 'SELECT count(*) FROM captures')" = 4 ] || fail "not four captures joined"
# The summary's tables are the merged statistics as the analyser prints them.
"$analyser" --merge-stats "$work/cluster/all.stats.json" --stats-tables >"$work/tables.txt"
grep -q '^== v5ua,msgs: by_type' "$work/tables.txt" || fail "no v5ua,msgs table: $(head -3 "$work/tables.txt")"
tail -n "$(wc -l <"$work/tables.txt")" "$work/cluster/summary.txt" | cmp -s - "$work/tables.txt" ||
  fail "summary.txt does not end in the merged tables"
grep -q "^ok	$work/archive/c.pcapng$" "$work/cluster/summary.txt" || fail "summary.txt does not list the files"

# ---- a task killed half-way, then retried ---------------------------------
# The wrapper kills the task that runs it (SIGKILL, as the out-of-memory
# killer or a lost node would) when it reaches the file named in the flag
# file, and logs every file it decodes.
cat >"$work/wrapper" <<WRAP
#!/usr/bin/env bash
for a in "\$@"; do
  if [ -e "$work/kill-flag" ] && [ "\$a" = "\$(cat "$work/kill-flag")" ]; then kill -KILL "\$PPID"; exit 137; fi
  case "\$a" in *.pcap*) printf '%s\n' "\$a" >>"$work/decoded.log" ;; esac
done
exec "$analyser" "\$@"
WRAP
chmod +x "$work/wrapper"
printf '%s' "$work/archive/b'quote.pcap" >"$work/kill-flag"
"$archive" submit --input "$work/archive" --output "$work/killed" --per-task 2 --format sqlite \
  --analyser "$work/wrapper" "${args[@]}" 2>/dev/null
"$archive" wait --output "$work/killed" >"$work/killed.status" && fail "a killed task was not reported"
grep -q "failed: 1" "$work/killed.status" || fail "killed status: $(cat "$work/killed.status")"
grep -q "task 0 failed" "$work/killed.status" || fail "killed status names no task: $(cat "$work/killed.status")"
rm "$work/kill-flag"
: >"$work/decoded.log"
"$archive" retry --output "$work/killed" 2>/dev/null
"$archive" wait --output "$work/killed" >"$work/retried.status" || fail "retry: $(cat "$work/retried.status")"
# Only the file the kill interrupted is decoded again.
[ "$(cat "$work/decoded.log")" = "$work/archive/b'quote.pcap" ] ||
  fail "retry decoded: $(cat "$work/decoded.log")"
cmp -s "$work/killed/all.stats.json" "$work/local/all.stats.json" ||
  fail "the retried run's statistics differ from the local run's"
echo "archive on Slurm: 1 passed, 0 failed"
