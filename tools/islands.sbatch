#!/bin/bash
# An island torus on a Slurm cluster: one world a task, placed by srun.
#
#   sbatch --ntasks=$((ROWS * COLS)) tools/islands.sbatch ROWS COLS [SECONDS]
#
# Submit it from the repository's folder (or set ISLANDS_TOOL to tools/islands), on a file system
# that every node shares: each task writes its world's folder under ISLANDS_OUT, and the
# accounting at the end reads them all. Task t is world t of the torus (row t / COLS, column
# t % COLS); it listens on ISLANDS_PORT + t on its node, and links its right and bottom sides to
# its neighbours' nodes and ports, which follow from the job's node list and srun's block
# distribution. So several worlds may share a node, and the ports must be free on the nodes.
#
# Settings from the environment:
#   ISLANDS_OUT      the run's folder (default: islands-JOBID in the submit folder)
#   ISLANDS_PROGRAM  the program on the nodes (default: quorvane-headless, as its package
#                    installs it)
#   ISLANDS_PORT     the first port (default 7000)
#   ISLANDS_OPTIONS  more options of tools/islands for every world, e.g. "--speed 120
#                    --population 200 --seed 5 --size 1024x768"
#   ISLANDS_TOOL     tools/islands (default: tools/islands under the submit folder)
#   ISLANDS_DRY_RUN  1: print the srun line and what each task would start, and start nothing.
#                    Outside Slurm, give the job's description by hand:
#                      SLURM_JOB_NODELIST='node[1-4]' SLURM_TASKS_PER_NODE='4(x4)' \
#                      SLURM_NTASKS=16 ISLANDS_DRY_RUN=1 bash tools/islands.sbatch 4 4 600
#
#SBATCH --job-name=islands
#SBATCH --time=01:00:00
#SBATCH --output=islands-%j.log
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --ntasks=\$((ROWS * COLS)) tools/islands.sbatch ROWS COLS [SECONDS]" >&2
  exit 2
fi
rows=$1
cols=$2
seconds=${3:-600}
submit=${SLURM_SUBMIT_DIR:-$PWD}
tool=${ISLANDS_TOOL:-$submit/tools/islands}
out=${ISLANDS_OUT:-$submit/islands-${SLURM_JOB_ID:-dry-run}}
program=${ISLANDS_PROGRAM:-quorvane-headless}
port=${ISLANDS_PORT:-7000}
read -r -a options <<< "${ISLANDS_OPTIONS:-}"
worlds=$((rows * cols))

if [ "${SLURM_NTASKS:-}" != "$worlds" ]; then
  echo "islands.sbatch: the job has ${SLURM_NTASKS:-no} tasks for a ${rows}x${cols} torus;" \
       "submit it with --ntasks=$worlds" >&2
  exit 2
fi

task=(python3 "$tool" slurm-task --rows "$rows" --cols "$cols" --seconds "$seconds"
      --binary "$program" --port "$port" --out "$out" ${options[@]+"${options[@]}"})
# One world a task, each task on the node the block distribution gives it; a world that fails
# does not take the others down with it.
step=(srun --ntasks="$worlds" --distribution=block --kill-on-bad-exit=0 "${task[@]}")
account=(python3 "$tool" account "$out" --binary "$program" --plot "$out/islands.png")

if [ "${ISLANDS_DRY_RUN:-0}" = 1 ]; then
  echo "would run: ${step[*]}"
  for ((t = 0; t < worlds; t++)); do
    SLURM_PROCID=$t "${task[@]}" --dry-run
  done
  echo "then: ${account[*]}"
  exit 0
fi

mkdir -p "$out"
status=0
"${step[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "islands.sbatch: srun exited with $status; accounting what the worlds left" >&2
fi
"${account[@]}"
