"""What a program and every process it started cost: CPU time, context switches, memory, read
from /proc. Shared by the start-up and idle-cost benchmarks."""
import os

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def _stat_fields(pid):
    text = _read("/proc/%d/stat" % pid)
    if not text:
        return None
    return text.rsplit(")", 1)[1].split()  # fields from the state (field 3) on


def _cmdline(pid):
    text = _read("/proc/%d/cmdline" % pid) or ""
    return text.replace("\0", " ").strip()


def kind(pid):
    """A short name for the tables: the engine's helpers by name, anything else by program."""
    line = _cmdline(pid)
    for name, label in (("WebKitWebProcess", "web"), ("WebKitNetworkProcess", "network"),
                        ("WebKitGPUProcess", "gpu")):
        if name in line:
            return label
    return os.path.basename(line.split(" ")[0]) if line else "?"


def descendants(root, exclude=None):
    """root and every live process below it; subtrees whose command line contains `exclude`
    (the stand-in backend) are left out, with everything they started."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = _stat_fields(int(entry))
        if fields and fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if exclude and pid != root and exclude in _cmdline(pid):
            continue
        if _stat_fields(pid) is None:
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def mentioning(text):
    """Live processes whose command line contains text (a run's own folder)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and text in _cmdline(int(entry)):
            found.append(int(entry))
    return found


def cpu_seconds(pid):
    fields = _stat_fields(pid)
    if not fields:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime: every thread


def context_switches(pid):
    """{thread id: context switches so far}: a thread that ends takes its count with it, so
    counts are compared thread by thread."""
    counts = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return counts
    for task in tasks:
        for line in (_read("/proc/%d/task/%s/status" % (pid, task)) or "").splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                counts[task] = counts.get(task, 0) + int(line.split()[1])
    return counts


def memory_kib(pid):
    """(resident, private) in KiB, from smaps_rollup."""
    rss = private = 0
    for line in (_read("/proc/%d/smaps_rollup" % pid) or "").splitlines():
        parts = line.split()
        if parts[0] == "Rss:":
            rss = int(parts[1])
        elif parts[0] in ("Private_Clean:", "Private_Dirty:", "Private_Hugetlb:"):
            private += int(parts[1])
    return rss, private


def snapshot(root, exclude=None):
    """{pid: {kind, cpu, switches, rss, private}} for the tree under root."""
    result = {}
    for pid in descendants(root, exclude):
        rss, private = memory_kib(pid)
        result[pid] = {"kind": kind(pid), "cpu": cpu_seconds(pid),
                       "switches": context_switches(pid), "rss": rss, "private": private}
    return result


def difference(before, after):
    """CPU seconds and context switches spent between two snapshots, in total and by kind.
    A process or thread that started in between counts from zero; one that ended is not
    counted."""
    total = {"cpu": 0.0, "switches": 0}
    by_kind = {}
    for pid, now in after.items():
        then = before.get(pid, {"cpu": 0.0, "switches": {}})
        cpu = now["cpu"] - then["cpu"]
        switches = sum(n - then["switches"].get(task, 0) for task, n in now["switches"].items())
        total["cpu"] += cpu
        total["switches"] += switches
        entry = by_kind.setdefault(now["kind"], {"cpu": 0.0, "switches": 0})
        entry["cpu"] += cpu
        entry["switches"] += switches
    return total, by_kind


def memory_total(snap, field, only_kind=None):
    return sum(p[field] for p in snap.values() if only_kind is None or p["kind"] == only_kind)
