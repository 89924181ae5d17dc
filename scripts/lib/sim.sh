# Emulated units for the scripts: source this file, then
#   sim_start SIM HOME [px800-sim options...]   start SIM serving HOME; returns once it is ready
#   sim_stop                                     stop it (also done by the EXIT trap sim_start sets)
# The emulator's stdout goes to HOME/sim.out, its stderr to HOME/sim.err.
sim_pid=

sim_stop() {
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}

sim_start() {
  local sim=$1 home=$2
  shift 2
  "$sim" --app-dir "$home" "$@" >"$home/sim.out" 2>"$home/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready' "$home/sim.out" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$home/sim.out" "$home/sim.err" >&2
  echo "px800-sim did not start" >&2
  sim_stop
  return 1
}
