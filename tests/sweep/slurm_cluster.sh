#!/usr/bin/env bash
# A one-node Slurm cluster for tests: slurm_cluster.sh DIR starts munged, slurmctld and slurmd
# with every file (key, sockets, state, logs, slurm.conf) in DIR (empty, owned by root), writes
# DIR/ready holding the slurm.conf path (or DIR/failed holding why not), and keeps the cluster
# until it gets SIGTERM or SIGINT; then it cancels what still runs and stops the daemons.
# The daemons are its children and get SIGTERM when it dies (setpriv --pdeathsig), so none
# outlives it even when it is killed outright. Nothing outside DIR is written.
cluster_pids=()

# Why the cluster cannot start here, or nothing.
cluster_unavailable() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
  local t
  for t in munged slurmctld slurmd sbatch squeue sinfo setpriv; do
    command -v "$t" >/dev/null 2>&1 || [ -x "/usr/sbin/$t" ] || { echo "$t is not installed"; return; }
  done
}

# A TCP port on 127.0.0.1 that nothing listens on (ss is not always there; bash's /dev/tcp is).
cluster_free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}

cluster_daemon() {  # NAME COMMAND...: started in the background, dies with this shell
  local name=$1; shift
  setpriv --pdeathsig TERM "$@" >"$cluster_dir/$name.out" 2>&1 &
  cluster_pids+=($!)
}

cluster_log_tail() {
  local f
  for f in "$cluster_dir"/*.out "$cluster_dir"/*.log; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 15 "$f"; }
  done
}

# cluster_start DIR: DIR must exist, be empty and belong to root. Exports SLURM_CONF.
cluster_start() {
  cluster_dir=$1
  local why; why=$(cluster_unavailable)
  [ -z "$why" ] || { echo "cannot start a cluster: $why"; return 1; }
  PATH=$PATH:/usr/sbin
  chmod 711 "$cluster_dir"  # munged wants its socket's folder searchable by all
  mkdir -p "$cluster_dir/state" "$cluster_dir/spool"
  head -c 1024 /dev/urandom >"$cluster_dir/munge.key"
  chmod 400 "$cluster_dir/munge.key"
  local sock=$cluster_dir/munge.sock
  cluster_daemon munged munged -F --key-file="$cluster_dir/munge.key" --socket="$sock" \
    --pid-file="$cluster_dir/munged.pid" --log-file="$cluster_dir/munged.log" \
    --seed-file="$cluster_dir/munged.seed"
  for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
  [ -S "$sock" ] || { echo "munged did not start"; cluster_log_tail; cluster_stop; return 1; }

  local host; host=$(hostname -s)
  local ctldport slurmdport
  ctldport=$(cluster_free_port) && slurmdport=$(cluster_free_port) ||
    { echo "no free port"; cluster_stop; return 1; }
  cat >"$cluster_dir/slurm.conf" <<CONF
ClusterName=pondtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctldport
SlurmdPort=$slurmdport
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_dir/spool/%n
SlurmctldPidFile=$cluster_dir/slurmctld.pid
SlurmdPidFile=$cluster_dir/slurmd.pid
SlurmctldLogFile=$cluster_dir/slurmctld.log
SlurmdLogFile=$cluster_dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
# A task started as soon as a CPU is free: by default the batch scheduler may wait seconds.
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$cluster_dir/slurm.conf
  cluster_daemon slurmctld slurmctld -D -i -f "$SLURM_CONF"
  cluster_daemon slurmd slurmd -D -f "$SLURM_CONF" -N "$host"
  local state=""
  for _ in $(seq 150); do
    state=$(sinfo -h -o %T 2>/dev/null) || state=""
    [ "$state" = idle ] && return 0
    sleep 0.2
  done
  echo "the node did not come up (state '${state}')"
  cluster_log_tail
  cluster_stop
  return 1
}

cluster_stop() {
  local p
  if [ -n "${SLURM_CONF:-}" ] && [ ${#cluster_pids[@]} -gt 0 ]; then
    scancel --full --quiet --partition=test 2>/dev/null
    for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  for p in "${cluster_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${cluster_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  cluster_pids=()
}

dir=${1:?usage: slurm_cluster.sh DIR}
trap 'cluster_stop; exit 0' TERM INT HUP
if ! cluster_start "$dir" >"$dir/start.log" 2>&1; then  # in this shell: the daemons stay its children
  mv "$dir/start.log" "$dir/failed"
  exit 1
fi
echo "$SLURM_CONF" >"$dir/ready.tmp" && mv "$dir/ready.tmp" "$dir/ready"
while :; do sleep 1 & wait $!; done
