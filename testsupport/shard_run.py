#!/usr/bin/env python3
"""Runs one ctest shard of a GoogleTest binary whose tests differ widely in
cost, with the binary's share chosen by measured cost instead of GoogleTest's
own round robin over the test order (which put neighbouring heavy tests into
one shard whenever they fell on the same index).

    shard_run.py <binary> <cost list>

The shard comes from GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, the cases the
shards share from GTEST_FILTER (when set), the costs from the list: lines of
"<binary name> <Suite.Test> <seconds>" (testsupport/test_costs.txt, written
by scripts/test-costs). Every shard of the binary makes the same partition:
the listed cases, heaviest first, each to the shard with the least cost so
far (a case the list does not name costs DEFAULT_COST), ties to the lower
shard. The shard then runs the binary with an explicit filter of its own
cases, so each case still runs in exactly one shard and writes its result to
the shard's XML file for scripts/test-tally.
"""
import fcntl
import hashlib
import os
import sys

DEFAULT_COST = 0.05  # seconds: what most unmeasured cases take under ASan


def parse_listing(out):
    """"Suite.Test" names from the output of --gtest_list_tests."""
    cases, suite = [], None
    for line in out.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            cases.append(suite + line.split("#")[0].strip())
    return cases


def listed_cases(binary, env):
    """The cases the binary runs under the environment's filter, in order.
    Listed once per build of the binary and filter: the shards share it."""
    scratch = env.get("TEST_TMPDIR") or os.path.dirname(os.path.abspath(binary))
    key = hashlib.sha1((os.path.abspath(binary) + "\0" + env.get("GTEST_FILTER", "")).encode()).hexdigest()[:12]
    cache = os.path.join(scratch, ".cases-%s-%s" % (os.path.basename(binary), key))
    stamp = "%d %d\n" % (os.stat(binary).st_mtime_ns, os.stat(binary).st_size)
    with open(cache + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(cache) as f:
                text = f.read()
            if text.startswith(stamp):
                return text[len(stamp):].split()
        except OSError:
            pass
        import subprocess
        out = subprocess.run([binary, "--gtest_list_tests"], env=env, check=True, capture_output=True,
                             text=True).stdout
        cases = parse_listing(out)
        with open(cache + ".new", "w") as f:
            f.write(stamp + "\n".join(cases) + "\n")
        os.replace(cache + ".new", cache)
        return cases


def read_costs(path, name):
    costs = {}
    with open(path) as f:
        for line in f:
            fields = line.split("#")[0].split()
            if len(fields) == 3 and fields[0] == name:
                costs[fields[1]] = float(fields[2])
    return costs


def partition(cases, costs, shards):
    """The cases of each shard: longest processing time first."""
    order = sorted(range(len(cases)), key=lambda i: (-costs.get(cases[i], DEFAULT_COST), i))
    load = [0.0] * shards
    share = [[] for _ in range(shards)]
    for i in order:
        shard = min(range(shards), key=lambda s: (load[s], s))
        load[shard] += costs.get(cases[i], DEFAULT_COST)
        share[shard].append(i)
    # Each shard runs its cases in the binary's own order.
    return [[cases[i] for i in sorted(s)] for s in share]


def main():
    binary, cost_list = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    shards = int(env.pop("GTEST_TOTAL_SHARDS", "1"))
    index = int(env.pop("GTEST_SHARD_INDEX", "0"))
    env.pop("GTEST_SHARD_STATUS_FILE", None)
    listing = {k: v for k, v in env.items() if k != "GTEST_OUTPUT"}
    cases = listed_cases(binary, listing)
    mine = partition(cases, read_costs(cost_list, os.path.basename(binary)), shards)[index]
    # A filter of only negative patterns runs nothing: an empty shard still
    # writes its (empty) results.
    env["GTEST_FILTER"] = ":".join(mine) if mine else "-*"
    sys.stdout.flush()
    os.execve(binary, [binary], env)


if __name__ == "__main__":
    main()
