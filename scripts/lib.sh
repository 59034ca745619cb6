# Shared by scripts/test and scripts/run: installs the Debian packages listed in
# scripts/packages.txt that are absent, and never changes one that is there.
# shellcheck shell=bash

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# qm_package_state <package>: "absent", "installed", or the dpkg status word
# of a package that is there in another state (half-configured,
# triggers-pending, ...). Absent means no record, or the status
# not-installed (any wanted state, "unknown" included) or config-files (only
# the configuration of a removed package is left). A package of several
# architectures has one line each; one installed is enough.
qm_package_state() {
    local lines line status other=""
    lines=$(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null || true)
    while read -r line; do
        [ -z "$line" ] && continue
        status="${line##* }"
        case "$status" in
        installed) echo installed; return ;;
        not-installed | config-files) ;;
        *) other="$status" ;;
        esac
    done <<<"$lines"
    echo "${other:-absent}"
}

# qm_install_packages [list]: installs the absent packages of the list
# (scripts/packages.txt by default, one name a line, # starts a comment).
# A package that is installed in another state is reported and left alone:
# another dpkg run may be configuring it or running its triggers right now,
# and installing it again would upgrade it and what depends on it, under
# builds that use its files. Nothing installed is named to apt-get: it
# installs only the absent packages (--no-upgrade). Where one of them needs
# a newer version of an installed library (a fresh machine's image is often
# older than the archive: libblkid-dev wants the libblkid1 of its own
# version), apt-get has to upgrade that dependency or install nothing; the
# step says which ones before it does, so that a build beside it is warned.
qm_install_packages() {
    local list="${1:-$QM_ROOT/scripts/packages.txt}"
    local missing=()
    local pkg state
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="${pkg//[[:space:]]/}"
        [ -z "$pkg" ] && continue
        state=$(qm_package_state "$pkg")
        case "$state" in
        installed) ;;
        absent) missing+=("$pkg") ;;
        *) echo "$pkg is installed but in state $state; not touching it" ;;
        esac
    done <"$list"
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
    echo "Installing missing packages: ${missing[*]}"
    "${apt[@]}" update
    # A simulated "Inst" line with the installed version in brackets is an
    # upgrade.
    local plan upgrades
    plan=$("${apt[@]}" -s install --no-upgrade --no-install-recommends "${missing[@]}") || return
    upgrades=$(awk '$1 == "Inst" && $3 ~ /^\[/ { printf " %s", $2 }' <<<"$plan")
    if [ -n "$upgrades" ]; then
        echo "The missing packages need newer versions of installed packages they depend on:$upgrades; apt-get upgrades those" >&2
    fi
    "${apt[@]}" install -y --no-upgrade --no-install-recommends "${missing[@]}"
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
