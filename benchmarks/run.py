#!/usr/bin/env python3
"""Times our silent installation and uninstallation against NSIS, an MSI,
the file-by-file floor of the method and native cp -r, in one fresh Wine
prefix, and writes the results (docs/benchmarks.md, docs/benchmarks.png).

    run.py --loader WINE --bench-build DIR --timed-exe SETUP --product-exe SETUP32
           --nsis-empty EXE --work DIR --docs DIR [--runs N] [--machine TEXT]

Every contender installs into a fresh folder of its own and is removed again
by its own uninstaller; the contenders take turns run by run (the order
rotates every round), and one round before the timed ones warms the page
cache and the prefix. Each run is checked: the expected number of files
after an installation, the folder gone after an uninstallation. Times are
wall-clock, from the start of the command until its work is done (for an
uninstaller that hands over to a copy of itself: until the product folder is
gone). After the timed rounds, one more installation and removal of each
contender runs with strace attached to the wineserver, which counts the
files that Wine opens for each payload file: the cost that dominates a
file-by-file installer under Wine. Nothing here asserts a time; the goals
are reported.

The download files take their turns in the same rounds: our release package
(Pictavo6Setup.exe, from its start until it has ended, its unpack folder
removed) and the NSIS installers that a vendor would ship instead (solid
LZMA, and NSIS's default zlib), of a payload as a product ships it
(make_payload.py --release); their sizes are reported beside the times.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

SIZES = (500, 2000, 8000)
MAIN_SIZE = 2000
# The payload of the download files (make_payload.py --release), and the
# download files in its folder: our release package (package.py) and the
# NSIS installers a vendor would ship instead, with solid LZMA and with
# NSIS's default compressor, zlib.
RELEASE = "release"
# Installations over an installation of the same installer (see
# Bench.upgrades), and what the report calls them.
UPGRADES = {"ours upgrade": "ours, over its own installation (same files)",
            "ours upgrade changed": "ours, over its own installation (every file changed)",
            "NSIS upgrade": "NSIS, over its own installation"}
DOWNLOADS = {"ours download": "Pictavo6Setup.exe", "NSIS download LZMA": "nsis-lzma.exe",
             "NSIS download zlib": "nsis-zlib.exe"}
CHART_LABELS = {"ours download": "ours\\ndownload", "NSIS download LZMA": "NSIS\\nsolid LZMA\\ndownload",
                "NSIS download zlib": "NSIS\\nzlib\\ndownload"}
DOWNLOAD_LABELS = {"ours download": "ours: release package", "NSIS download LZMA": "NSIS, solid LZMA",
                   "NSIS download zlib": "NSIS, default (zlib)"}
UNINST_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Pictavo 6"
# Processes that an uninstaller leaves running for a moment after its folder
# is gone: our clean-up copy, NSIS's copy of its uninstaller (in a folder
# "~nsu<n>.tmp" of the temporary folder), msiexec.
HELPERS = re.compile(r"(\\uni[0-9a-f]+\.tmp|\\~nsu[^\\]*\.tmp\\|msiexec\.exe)", re.I)
# A successful open of a payload data file in the wineserver's trace.
DATA_OPEN = re.compile(r'openat\([^"]*"[^"]*\.dat", [^)]*\) = \d+')


def run_until_exit(argv, env, timeout):
    """Runs a command and returns its exit code the moment it ends.
    subprocess.run(timeout=...) is not used for timed steps: it polls for the
    end in sleeps that grow to 50 ms, which rounded every time up to the next
    step of 50 ms (a run of 520 ms read 567). Here the wait blocks, and a
    timer ends a command that hangs."""
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    expired = threading.Event()

    def kill():
        expired.set()
        process.kill()
    watchdog = threading.Timer(timeout, kill)
    watchdog.start()
    try:
        rc = process.wait()
    finally:
        watchdog.cancel()
    if expired.is_set():
        raise RuntimeError("%s did not end within %d s" % (" ".join(argv), timeout))
    return rc


# What our installation puts beside the payload: the uninstaller, the install
# log and the list of the files it placed.
OURS_EXTRA_FILES = 3


class Contender:
    """One installer: how it installs into a folder and how it is removed."""

    def __init__(self, name, install, uninstall, extra_files, size=MAIN_SIZE, prepare=None, wine=True,
                 payload=None, download=None):
        self.name, self.size = name, size
        self.install, self.uninstall = install, uninstall  # callables of the target folder
        self.extra_files = extra_files  # files beside the payload after the installation
        self.prepare = prepare          # called with the target before the clock starts
        self.wine = wine                # False for the native tools, which Wine's trace does not see
        self.payload = payload or size  # the key of the payload it installs
        self.download = download        # the download file, for its size; None for the other contenders
        self.key = name if size == MAIN_SIZE else "%s@%d" % (name, size)


class Bench:
    def __init__(self, args):
        self.args = args
        self.loader = args.loader
        self.win64 = args.loader.endswith("wine64")
        self.prefix = os.path.join(args.work, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        # Without Wine's menu builder: it would turn every shortcut that an
        # installer saves into a menu entry of the host, a Wine-only cost
        # that Windows does not have (our installer and NSIS's save them).
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win64" if self.win64 else "win32",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.times = {}     # "<contender> install|uninstall" -> list of seconds
        self.opens = {}     # "<contender> install|uninstall" -> server file opens per payload file
        self.expected = {}  # payload size (or RELEASE) -> files in the tree
        self.temp = None    # the Unix path of the user's temporary folder in the prefix
        self.recording = False
        self.folders = 0

    # --- Wine and the prefix ---------------------------------------------------
    def unix(self, winpath):
        return os.path.join(self.drive_c, winpath[3:].replace("\\", "/"))

    def wine(self, *argv, check=True):
        rc = run_until_exit([self.loader, *argv], self.env, timeout=600)
        if check and rc != 0:
            raise RuntimeError("%s ended with %d" % (" ".join(argv), rc))
        return rc

    def prefix_script(self, command, check=True):
        script = os.path.join(self.args.top, "scripts", "wine-prefix.sh")
        subprocess.run([script, command, self.loader, self.prefix], check=check, stdout=subprocess.DEVNULL)

    def fresh_prefix(self):
        self.prefix_script("down")
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.prefix_script("up")

    def processes_of_prefix(self):
        """(pid, command line) of every process that runs in our prefix."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().decode("utf-8", "replace")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if ("WINEPREFIX=" + self.prefix).encode() in env:
                yield int(pid), cmd

    def settle(self):
        """Waits until the helpers that an uninstaller leaves have ended."""
        deadline = time.monotonic() + 60
        while any(HELPERS.search(cmd) for _, cmd in self.processes_of_prefix()):
            if time.monotonic() > deadline:
                raise RuntimeError("a helper process did not end")
            time.sleep(0.02)

    @staticmethod
    def clock():
        """The start of a timed step. What the step before left in the page
        cache is written back first, so that its disk writes do not fall
        into this step's time."""
        os.sync()
        return time.perf_counter()

    @staticmethod
    def wait_gone(path, start):
        deadline = start + 120
        while os.path.lexists(path):
            if time.perf_counter() > deadline:
                raise RuntimeError(path + " is still there")
            time.sleep(0.0005)
        return time.perf_counter() - start

    @staticmethod
    def count_files(path):
        return sum(len(files) for _, _, files in os.walk(path))

    def regval(self, key, value):
        out = subprocess.run([self.loader, "reg", "query", key, "/v", value], env=self.env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace").stdout
        m = re.search(r"REG_SZ\s+(.*)", out)
        return m.group(1).strip() if m else ""

    # --- the packages --------------------------------------------------------------
    def stage(self, size):
        """Puts the package of one payload size into the prefix."""
        src = os.path.join(self.args.work, "payload-%d" % size)
        pkg = self.unix(r"C:\bench\pkg-%d" % size)
        shutil.copytree(os.path.join(src, "tree"), pkg)
        shutil.copyfile(os.path.join(src, "PtvUnInst.log"), os.path.join(pkg, "PtvUnInst.log"))
        shutil.copyfile(self.args.timed_exe, os.path.join(pkg, "setup.exe"))
        self.expected[size] = self.count_files(os.path.join(src, "tree"))
        if size == MAIN_SIZE:
            # The same package once more with every file changed (its first
            # byte and its time): an upgrade that replaces each file.
            changed = self.unix(r"C:\bench\pkg-%d-changed" % size)
            shutil.copytree(pkg, changed)
            for folder, _, files in os.walk(changed):
                for name in files:
                    path = os.path.join(folder, name)
                    if name.endswith(".dat"):
                        with open(path, "r+b") as f:
                            first = f.read(1)
                            f.seek(0)
                            f.write(bytes([first[0] ^ 0xFF]))
                        os.utime(path, (1_000_000_000, 1_000_000_000))
            for name in ("nsis-setup.exe", "bench.msi"):
                shutil.copyfile(os.path.join(src, name), self.unix("C:\\bench\\" + name))
            tools = os.path.join(self.args.bench_build, "benchmarks")
            for name in ("floor_copy.exe", "floor_delete.exe"):
                shutil.copyfile(os.path.join(tools, name), self.unix("C:\\bench\\" + name))

    def stage_release(self):
        """Puts the download files into the prefix, as downloaded files."""
        src = os.path.join(self.args.work, "release-%d" % MAIN_SIZE)
        for name in DOWNLOADS.values():
            shutil.copyfile(os.path.join(src, name), self.unix("C:\\bench\\" + name))
        self.expected[RELEASE] = self.count_files(os.path.join(src, "tree"))
        out = subprocess.run([self.loader, "cmd", "/c", "echo", "%TEMP%"], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, errors="replace").stdout.strip()
        if not re.match(r"^[A-Za-z]:\\", out):
            raise RuntimeError("the prefix's temporary folder is %r" % out)
        self.temp = os.path.join(os.path.realpath(os.path.join(self.prefix, "dosdevices", out[:2].lower())),
                                 out[3:].replace("\\", "/"))
        if not os.path.isdir(self.temp):
            raise RuntimeError("no temporary folder at " + self.temp)

    # --- the contenders ------------------------------------------------------------
    def ours(self, size):
        pkg = r"C:\bench\pkg-%d" % size

        def uninstall(target):
            # As Windows starts it: the command of the uninstall entry.
            command = self.regval(UNINST_KEY, "UninstallString")
            uninstaller = command[1:-1] if command.startswith('"') else command
            if uninstaller.lower() != (target + r"\PtvUnInst.exe").lower():
                raise RuntimeError("UninstallString is " + command)
            self.wine(uninstaller, "-s")

        return Contender("ours", lambda t: self.wine(pkg + r"\setup.exe", "-install", "-s", "-instdir", t),
                         uninstall, extra_files=OURS_EXTRA_FILES, size=size,
                         prepare=lambda t: os.makedirs(self.unix(t)))  # made beforehand, so that the timed run is the same as before -instdir could create it

    def upgrades(self):
        """Each installer installing over its own installation of the same
        payload (the earlier installation is made untimed, as a prepare
        step); ours also with a package whose every file changed."""
        ours = self.ours(MAIN_SIZE)
        changed = r"C:\bench\pkg-%d-changed" % MAIN_SIZE

        def over_ours(t):
            ours.prepare(t)
            ours.install(t)
        nsis = lambda t: self.wine(r"C:\bench\nsis-setup.exe", "/S", "/D=" + t)  # noqa: E731
        return [Contender("ours upgrade", ours.install, ours.uninstall, extra_files=OURS_EXTRA_FILES,
                          prepare=over_ours),
                Contender("ours upgrade changed",
                          lambda t: self.wine(changed + r"\setup.exe", "-install", "-s", "-instdir", t),
                          ours.uninstall, extra_files=OURS_EXTRA_FILES, prepare=over_ours),
                Contender("NSIS upgrade", nsis, lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1,
                          prepare=nsis)]

    def contenders(self):
        pkg = r"C:\bench\pkg-%d" % MAIN_SIZE
        native_pkg = self.unix(pkg)
        out = [self.ours(MAIN_SIZE)]
        out.append(Contender("NSIS", lambda t: self.wine(r"C:\bench\nsis-setup.exe", "/S", "/D=" + t),
                             lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1))
        # Wine's msi works the folders out afresh on removal and would look in
        # the default folder: the folder is given again.
        out.append(Contender("MSI",
                             lambda t: self.wine("msiexec", "/i", r"C:\bench\bench.msi", "/qn", "INSTALLDIR=" + t),
                             lambda t: self.wine("msiexec", "/x", r"C:\bench\bench.msi", "/qn", "INSTALLDIR=" + t),
                             extra_files=0))
        out.append(Contender("floor", lambda t: self.wine(r"C:\bench\floor_copy.exe", pkg, t),
                             lambda t: self.wine(r"C:\bench\floor_delete.exe", t), extra_files=2))
        out.append(Contender("native",
                             lambda t: subprocess.run(["cp", "-r", native_pkg, self.unix(t)], check=True),
                             lambda t: subprocess.run(["rm", "-rf", self.unix(t)], check=True),
                             extra_files=2, wine=False))
        out += [self.ours(s) for s in SIZES if s != MAIN_SIZE]
        return out + self.upgrades() + self.downloads()

    def downloads(self):
        """The download files, started as a user starts them."""
        ours = self.ours(MAIN_SIZE)
        release = os.path.join(self.args.work, "release-%d" % MAIN_SIZE)
        out = [Contender("ours download",
                         lambda t: self.wine("C:\\bench\\" + DOWNLOADS["ours download"], "-s", "-instdir", t),
                         ours.uninstall, extra_files=OURS_EXTRA_FILES, prepare=ours.prepare, payload=RELEASE,
                         download=os.path.join(release, DOWNLOADS["ours download"]))]
        for name in ("NSIS download LZMA", "NSIS download zlib"):
            out.append(Contender(name, lambda t, exe=DOWNLOADS[name]: self.wine("C:\\bench\\" + exe, "/S", "/D=" + t),
                                 lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1, payload=RELEASE,
                                 download=os.path.join(release, DOWNLOADS[name])))
        return out

    def target(self, contender):
        self.folders += 1
        # No blanks: NSIS takes "/D=" only unquoted, and Wine quotes an
        # argument with a blank.
        return r"C:\bench\%s-%d" % (re.sub("[@ ]", "-", contender.key), self.folders)

    def install_and_remove(self, c):
        """One timed installation and removal; checks what each left."""
        target = self.target(c)
        if c.prepare:
            c.prepare(target)
        temp_before = set(os.listdir(self.temp)) if c.download else None
        start = self.clock()
        c.install(target)
        installed = time.perf_counter() - start
        found = self.count_files(self.unix(target))
        if found != self.expected[c.payload] + c.extra_files:
            raise RuntimeError("%s holds %d files, not %d" % (target, found,
                                                              self.expected[c.payload] + c.extra_files))
        if c.download:
            left = set(os.listdir(self.temp)) - temp_before
            if left:
                raise RuntimeError("%s left %s in the temporary folder" % (c.name, ", ".join(sorted(left))))
        start = self.clock()
        c.uninstall(target)
        removed = self.wait_gone(self.unix(target), start)
        self.settle()
        if self.recording:
            self.times.setdefault(c.key + " install", []).append(installed)
            self.times.setdefault(c.key + " uninstall", []).append(removed)

    # --- where the time goes -------------------------------------------------------
    def traced(self, step):
        """Runs the step with strace attached to the prefix's wineserver; the
        number of payload data files (*.dat) that the server opened."""
        server = [pid for pid, cmd in self.processes_of_prefix() if os.path.basename(cmd.split("\0")[0])
                  .startswith("wineserver")]
        if len(server) != 1:
            raise RuntimeError("no single wineserver in the prefix: %s" % server)
        log = os.path.join(self.args.work, "server-trace.txt")
        tracer = subprocess.Popen(["strace", "-e", "trace=openat", "-o", log, "-p", str(server[0])],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True)
        if "attached" not in tracer.stderr.readline():  # strace: Process N attached
            tracer.kill()
            raise RuntimeError("strace could not attach to the wineserver")
        try:
            step()
        finally:
            tracer.terminate()
            tracer.communicate(timeout=30)
        with open(log) as f:
            return sum(1 for line in f if DATA_OPEN.search(line))

    def count_opens(self, c):
        """Files opened by Wine, per payload file, for one installation and
        one removal of the contender (untimed)."""
        target = self.target(c)
        if c.prepare:
            c.prepare(target)
        self.opens[c.key + " install"] = self.traced(lambda: c.install(target)) / float(c.size)

        def remove():
            c.uninstall(target)
            self.wait_gone(self.unix(target), time.perf_counter())
            self.settle()
        self.opens[c.key + " uninstall"] = self.traced(remove) / float(c.size)

    def run(self):
        self.fresh_prefix()
        try:
            for size in SIZES:
                self.stage(size)
            self.stage_release()
            contenders = self.contenders()
            for run in range(self.args.runs + 1):
                self.recording = run > 0  # round 0 warms up
                order = contenders[run % len(contenders):] + contenders[:run % len(contenders)]
                print("bench: round %d of %d%s: %s" % (run, self.args.runs, " (warm-up)" if not run else "",
                                                        ", ".join(c.key for c in order)), flush=True)
                for c in order:
                    self.install_and_remove(c)
            print("bench: counting the files that Wine opens per payload file", flush=True)
            for c in contenders:
                if c.wine and c.size == MAIN_SIZE and not c.download:
                    self.count_opens(c)
        finally:
            self.prefix_script("down", check=False)


COPY_POOL_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src", "install",
                                "CopyPool.h")


def max_copy_workers():
    """The most copy workers our program starts: kMaxCopyWorkers, read from
    src/install/CopyPool.h so that the number is written in one place."""
    with open(COPY_POOL_HEADER) as f:
        m = re.search(r"^const int kMaxCopyWorkers = (\d+);", f.read(), re.MULTILINE)
    if not m:
        raise SystemExit("run.py: no kMaxCopyWorkers in " + COPY_POOL_HEADER)
    return int(m.group(1))


def copy_workers():
    """The number of copy workers our program starts here: the rule of
    CopyWorkerCount in src/install/CopyPool.cpp (one more than the
    processors, at most kMaxCopyWorkers), with the processors that Wine
    reports (the host's)."""
    return min((os.cpu_count() or 1) + 1, max_copy_workers())


# --- the report --------------------------------------------------------------------
def summary(values):
    return {"min": min(values), "median": statistics.median(values), "max": max(values), "runs": len(values)}


def ms(seconds):
    return "%.0f" % (seconds * 1000)


def fit(points):
    """Least-squares line through (files, seconds): (fixed seconds, seconds per file)."""
    slope, intercept = statistics.linear_regression([x for x, _ in points], [y for _, y in points])
    return intercept, slope


LABELS = {  # report name -> (bench key, step)
    "ours install": ("ours", "install"), "NSIS install": ("NSIS", "install"), "MSI install": ("MSI", "install"),
    "floor CopyFileA": ("floor", "install"), "native cp -r": ("native", "install"),
    "ours uninstall": ("ours", "uninstall"), "NSIS uninstall": ("NSIS", "uninstall"),
    "MSI uninstall": ("MSI", "uninstall"), "floor delete": ("floor", "uninstall"),
    "native rm -rf": ("native", "uninstall"),
}


def report(bench, sizes_info, args):
    s = {name: summary(bench.times["%s %s" % key]) for name, key in LABELS.items()}
    for size in SIZES:
        if size != MAIN_SIZE:
            for step in ("install", "uninstall"):
                s["ours %s@%d" % (step, size)] = summary(bench.times["ours@%d %s" % (size, step)])
    for name in DOWNLOADS:
        s[name] = summary(bench.times[name + " install"])
    for name in UPGRADES:
        s[name] = summary(bench.times[name + " install"])
    med = {name: v["median"] for name, v in s.items()}
    download = {name: os.path.getsize(os.path.join(args.work, "release-%d" % MAIN_SIZE, exe))
                for name, exe in DOWNLOADS.items()}
    goals = [
        ("install <= 0.6 x floor CopyFileA", med["ours install"] / med["floor CopyFileA"], 0.6),
        ("install <= 0.6 x NSIS install", med["ours install"] / med["NSIS install"], 0.6),
        ("whole uninstall <= 0.75 x NSIS uninstall", med["ours uninstall"] / med["NSIS uninstall"], 0.75),
        ("whole uninstall <= 1.2 x floor delete", med["ours uninstall"] / med["floor delete"], 1.2),
        ("install at 8,000 files <= 4.5 x at 2,000", med["ours install@8000"] / med["ours install"], 4.5),
        ("uninstall at 8,000 files <= 4.5 x at 2,000", med["ours uninstall@8000"] / med["ours uninstall"], 4.5),
        ("upgrade, same files <= 0.8 x NSIS upgrade", med["ours upgrade"] / med["NSIS upgrade"], 0.8),
        ("upgrade, every file changed <= 0.8 x NSIS upgrade", med["ours upgrade changed"] / med["NSIS upgrade"],
         0.8),
        ("setup.exe <= 400 KB", sizes_info["setup.exe"] / 1024.0, 400),
        ("download end to end <= 1.0 x NSIS solid LZMA", med["ours download"] / med["NSIS download LZMA"], 1.0),
        ("download end to end <= 0.8 x NSIS default (zlib)", med["ours download"] / med["NSIS download zlib"], 0.8),
        ("download size <= 1.15 x NSIS solid LZMA", download["ours download"] / download["NSIS download LZMA"],
         1.15),
    ]
    size_key = lambda step, size: "ours %s%s" % (step, "" if size == MAIN_SIZE else "@%d" % size)  # noqa: E731
    install_fit = fit([(size, med[size_key("install", size)]) for size in SIZES])
    uninstall_fit = fit([(size, med[size_key("uninstall", size)]) for size in SIZES])

    data = {"summary": s, "runs": bench.times, "opens_per_file": bench.opens, "sizes": sizes_info,
            "download_sizes": download, "release_payload": args.release_info,
            "goals": [{"goal": g, "value": v, "limit": l, "met": v <= l} for g, v, l in goals],
            "fit": {"install": install_fit, "uninstall": uninstall_fit},
            "machine": args.machine, "payload": args.payload_info, "copy_workers": copy_workers()}
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(data, f, indent=1)

    lines = ["# Benchmarks", "",
             "Written by `make bench` (benchmarks/run.py); how it measures, and what the figures mean, is in "
             "[benchmarks/README.md](../benchmarks/README.md).", "",
             "Machine: " + args.machine, "",
             "Our program copied the new files of each set on %d worker threads (one more than the processors, "
             "at most %d); the floor and NSIS copy one file after the other." % (copy_workers(), max_copy_workers()),
             "",
             "Payload: " + args.payload_info, "",
             "Payload of the download files: " + args.release_info, "",
             "![Benchmark chart](benchmarks.png)", "",
             "## Times (ms; %d timed runs each, after one warm-up round)" % args.runs, "",
             "| Contender | min | median | max | ours / this (median) | files Wine opens per payload file |",
             "|---|---:|---:|---:|---:|---:|"]
    for name, (key, step) in LABELS.items():
        v = s[name]
        ours = "ours " + step
        ratio = ""
        if name != ours:
            ratio = "%.2f" % (med[ours] / v["median"])
        opens = bench.opens.get("%s %s" % (key, step))
        lines.append("| %s | %s | %s | %s | %s | %s |" % (name, ms(v["min"]), ms(v["median"]), ms(v["max"]), ratio,
                                                          "" if opens is None else "%.2f" % opens))
    lines += ["", "## The download file, end to end (ms; the same rounds)", "",
              "From the start of the downloaded file until it has ended: our release package unpacks the "
              "setup's own files into its folder in the temporary folder and checks the others, starts "
              "setup.exe, which writes every payload file straight from the package's archive into the "
              "install folder, and removes its folder; NSIS's installers install directly.", "",
              "| Download file | min | median | max | ours / this (median) | bytes | MB | ours / this (size) |",
              "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name in DOWNLOADS:
        v = s[name]
        mine = name == "ours download"
        lines.append("| %s | %s | %s | %s | %s | %d | %.1f | %s |" % (
            DOWNLOAD_LABELS[name], ms(v["min"]), ms(v["median"]), ms(v["max"]),
            "" if mine else "%.2f" % (med["ours download"] / v["median"]), download[name], download[name] / 1e6,
            "" if mine else "%.3f" % (download["ours download"] / download[name])))
    lines += ["", "## Upgrades (an installer over its own installation of the main payload)", "",
              "Ours keeps every replaced file aside until its commit removes it (all or nothing), and leaves a file "
              "that already holds the new bytes, time and attributes as it is (compared byte for byte); NSIS "
              "writes every file over the old one.", "",
              "| Installation | min | median | max | ours (same files) / this |", "|---|---:|---:|---:|---:|"]
    for name, label in UPGRADES.items():
        v = s[name]
        lines.append("| %s | %s | %s | %s | %s |" % (label, ms(v["min"]), ms(v["median"]), ms(v["max"]),
                                                    "" if name == "ours upgrade" else
                                                    "%.2f" % (med["ours upgrade"] / v["median"])))
    lines += ["", "Every file changed, ours / NSIS: %.2f." % (med["ours upgrade changed"] / med["NSIS upgrade"]),
              "", "## Scaling (our program, same file-size mix)", "",
              "| Files | install median (ms) | uninstall median (ms) |",
              "|---:|---:|---:|"]
    for size in SIZES:
        lines.append("| %d | %s | %s |" % (size, ms(med[size_key("install", size)]),
                                           ms(med[size_key("uninstall", size)])))
    lines += ["", "A straight line through the medians: installation %s ms + %.3f ms per file; "
              "removal %s ms + %.3f ms per file." % (
                  ms(install_fit[0]), install_fit[1] * 1000, ms(uninstall_fit[0]), uninstall_fit[1] * 1000)]
    lines += ["", "## Size", "", "| Program | bytes | KB |", "|---|---:|---:|"]
    for name, size in sizes_info.items():
        lines.append("| %s | %d | %.0f |" % (name, size, size / 1024.0))
    lines += ["", "## Goals", "", "| Goal | measured | limit | |", "|---|---:|---:|---|"]
    for g, v, l in goals:
        lines.append("| %s | %.2f | %.2f | %s |" % (g, v, l, "met" if v <= l else "**missed**"))
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # The chart: medians with min-max bars (ours in its own colour), and the
    # scaling of our program.
    bars = os.path.join(args.work, "bars.dat")
    rows = []
    for name in LABELS:
        rows.append((name, s[name], name.startswith("ours")))
    for name in DOWNLOADS:
        rows.append((name, s[name], name.startswith("ours")))
    with open(bars, "w") as f:
        for i, (name, v, ours) in enumerate(rows):
            label = name.replace(" ", "\\n", 1)
            if name in DOWNLOADS:
                label = CHART_LABELS[name]
            if name == "ours install":
                label += "\\n(%d workers)" % copy_workers()
            f.write('%d "%s" %.4f %.4f %.4f %d\n' % (i, label, v["median"], v["min"], v["max"],
                                                     0xC0504D if ours else 0x4A7AB5))
    scaling = os.path.join(args.work, "scaling.dat")
    with open(scaling, "w") as f:
        for size in SIZES:
            f.write("%d %.4f %.4f\n" % (size, med[size_key("install", size)], med[size_key("uninstall", size)]))
    subprocess.run(["gnuplot", "-e", "bars='%s'; scaling='%s'; out='%s'" % (
        bars, scaling, os.path.join(args.docs, "benchmarks.png")),
        os.path.join(args.top, "benchmarks", "chart.gp")], check=True)
    return goals


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--loader", required=True)
    p.add_argument("--bench-build", required=True, help="the build with the floor programs")
    p.add_argument("--timed-exe", required=True, help="the setup.exe that is timed")
    p.add_argument("--product-exe", required=True, help="the shipped setup.exe, for its size")
    p.add_argument("--nsis-empty", required=True, help="an NSIS installer with an empty section")
    p.add_argument("--work", required=True)
    p.add_argument("--docs", required=True)
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--machine", default="")
    args = p.parse_args()
    args.top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(args.work, "payload-%d" % MAIN_SIZE, "payload.txt")) as f:
        info = dict(line.split() for line in f if line.strip())
    args.payload_info = "%s files in %s folders, %.1f MB (seed %s); scaling runs with %s files" % (
        info["files"], info["folders"], int(info["bytes"]) / 1e6, info["seed"],
        " and ".join(str(s) for s in SIZES if s != MAIN_SIZE))
    with open(os.path.join(args.work, "release-%d" % MAIN_SIZE, "payload.txt")) as f:
        info = dict(line.split() for line in f if line.strip())
    args.release_info = ("%s files in %s folders, %.1f MB, pictures (already compressed) %.0f %% of the bytes, "
                         "program files and help pages (which compress) the rest (seed %s)" % (
                             info["files"], info["folders"], int(info["bytes"]) / 1e6,
                             100.0 * int(info["picture_bytes"]) / int(info["bytes"]), info["seed"]))
    bench = Bench(args)
    bench.run()
    sizes_info = {"setup.exe": os.path.getsize(args.product_exe),
                  "NSIS installer with an empty section": os.path.getsize(args.nsis_empty)}
    for g, v, l in report(bench, sizes_info, args):
        print("bench: %-60s %8.2f (limit %.2f) %s" % (g, v, l, "met" if v <= l else "MISSED"))
    print("bench: wrote %s and %s" % (os.path.join(args.docs, "benchmarks.md"),
                                       os.path.join(args.docs, "benchmarks.png")))


if __name__ == "__main__":
    sys.exit(main())
