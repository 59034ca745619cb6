# Shared by scripts/test and scripts/run: installs the Debian packages listed in
# scripts/packages.txt that are not installed yet.
# shellcheck shell=bash

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

qm_install_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="${pkg//[[:space:]]/}"
        [ -z "$pkg" ] && continue
        # One field, read whole: `dpkg -s | grep -q` under pipefail failed
        # whenever grep left before dpkg had written the rest (SIGPIPE), and
        # an installed package counted as missing.
        if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" != "install ok installed" ]; then
            missing+=("$pkg")
        fi
    done < "$QM_ROOT/scripts/packages.txt"
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Jobs for builds, tests and fuzzing: the CPUs this process may run on
# (nproc follows taskset), unless QM_JOBS says otherwise.
QM_JOBS="${QM_JOBS:-$(nproc)}"

# Children's CPU seconds so far (user + system), from the shell's `times`,
# stored in QM_CPU. `times` runs in this shell (a subshell would report its
# own, empty, children), so its output goes through a file.
qm_children_cpu() {
    local f
    f=$(mktemp)
    times >"$f"
    # second line: "0m12.345s 0m1.234s" -> seconds
    QM_CPU=$(awk 'NR == 2 {
        s = 0
        for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
        printf "%.1f", s }' "$f")
    rm -f "$f"
}

# qm_step <name> <command...>: runs one step of a script, prints how long it
# took and, when QM_STEP_LOG names a file, appends "name wall-seconds
# cpu-seconds" to it. The step's exit status is passed on.
qm_step() {
    local name="$1"
    shift
    local t0 c0 rc=0
    t0=$(date +%s.%N)
    qm_children_cpu
    c0=$QM_CPU
    echo "==> $name"
    "$@" || rc=$?
    local wall cpu
    wall=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    qm_children_cpu
    cpu=$(awk -v a="$c0" -v b="$QM_CPU" 'BEGIN { printf "%.1f", b - a }')
    echo "==> $name: ${wall}s wall, ${cpu}s CPU (status $rc)"
    if [ -n "${QM_STEP_LOG:-}" ]; then
        printf '%s\t%s\t%s\n' "$name" "$wall" "$cpu" >>"$QM_STEP_LOG"
    fi
    return "$rc"
}
