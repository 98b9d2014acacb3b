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

Every row is measured twice in the same rounds: on the build's disk (the
prefix's drive C:) and on a RAM disk (a tmpfs, drive R: of the prefix), with
the packages, the installers and the targets on the drive of the row; the
prefix itself, with its registry and temporary folder, stays on the disk.
The disk's share of a time is what the RAM disk takes away; native cp -r and
rm -rf give each disk's physical limit. Without a RAM disk the disk is
measured alone, and the report says so.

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
import struct
import tempfile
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
# The two disks of a row, as the report names them, and the drive letter of
# each in the prefix. The disk's rows keep their plain keys; the RAM disk's
# carry RAM_SUFFIX.
DISK, RAM = "disk", "RAM disk"
DRIVES = {DISK: "C:", RAM: "R:"}
RAM_SUFFIX = "~ram"
UNINST_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Pictavo 6"
# Processes that an uninstaller leaves running for a moment after its folder
# is gone: our clean-up copy, NSIS's copy of its uninstaller (in a folder
# "~nsu<n>.tmp" of the temporary folder), msiexec.
HELPERS = re.compile(r"(\\uni[0-9a-f]+\.tmp|\\~nsu[^\\]*\.tmp\\|msiexec\.exe)", re.I)
# A successful open of a payload data file in the wineserver's trace.
DATA_OPEN = re.compile(r'openat\([^"]*"[^"]*\.dat", [^)]*\) = \d+')
# Our steps whose server requests are counted (wineserver -d1 writes each
# request it serves), at two payload sizes: the difference is the requests
# per payload file, without the fixed cost of a run.
COUNTED_SIZES = (500, MAIN_SIZE)
REQUEST_STEPS = {"install": "fresh installation", "upgrade": "upgrade, every file changed",
                 "uninstall": "whole uninstall"}
REQUEST = re.compile(r"^[0-9a-f]+: (\w+)\( ", re.M)
# Whole runs whose requests are counted side by side, on the disk at
# MAIN_SIZE, fixed cost included (NSIS and the floor have a payload of that
# size alone): by step, the report names of the times tables.
WHOLE_RUNS = {"install": ("ours install", "NSIS install", "floor CopyFileA"),
              "upgrade": ("ours upgrade changed", "NSIS upgrade"),
              "uninstall": ("ours uninstall", "NSIS uninstall", "floor delete")}
SERVER = "/usr/lib/wine/wineserver"


def mount_of(path):
    """(file system type, device) of the mount that holds the path."""
    path = os.path.realpath(path)
    best = ("", "?", "?")
    with open("/proc/mounts") as f:
        for line in f:
            device, point, fs = line.split()[:3]
            point = point.replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) >= len(best[0]):
                best = (point, fs, device)
    return best[1], best[2]


def find_ram_disk(named):
    """The folder of the RAM disk that the bench uses: the one named, which
    must be a tmpfs, or /dev/shm where it is one and writable; "" without."""
    for folder in ([named] if named else ["/dev/shm"]):
        if os.path.isdir(folder) and os.access(folder, os.W_OK) and mount_of(folder)[0] == "tmpfs":
            return folder
        if named:
            raise SystemExit("run.py: %s is not a writable folder on a tmpfs" % named)
    return ""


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
                 payload=None, download=None, disk=DISK):
        self.name, self.size, self.disk = name, size, disk
        self.install, self.uninstall = install, uninstall  # callables of the target folder
        self.extra_files = extra_files  # files beside the payload after the installation
        self.prepare = prepare          # called with the target before the clock starts
        self.wine = wine                # False for the native tools, which Wine's trace does not see
        self.payload = payload or size  # the key of the payload it installs
        self.download = download        # the download file, for its size; None for the other contenders
        self.key = (name if size == MAIN_SIZE else "%s@%d" % (name, size)) + ("" if disk == DISK else RAM_SUFFIX)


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
        self.requests = {}  # step of ours -> request kind -> requests per payload file
        self.requests_failed = None
        self.run_requests = {}  # report name of a whole run (WHOLE_RUNS) -> its requests
        # The RAM disk's folder of this run (drive R:), or None.
        self.ram_root = tempfile.mkdtemp(prefix="pictavo-bench-", dir=args.ram_disk) if args.ram_disk else None
        self.disks = [DISK] + ([RAM] if self.ram_root else [])

    # --- Wine and the prefix ---------------------------------------------------
    def unix(self, winpath):
        root = self.ram_root if winpath[:2].upper() == DRIVES[RAM] else self.drive_c
        return os.path.join(root, winpath[3:].replace("\\", "/"))

    @staticmethod
    def bench_dir(disk):
        return DRIVES[disk] + r"\bench"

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
        if self.ram_root:
            os.symlink(self.ram_root, os.path.join(self.prefix, "dosdevices", DRIVES[RAM].lower()))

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
    def stage(self, size, disk):
        """Puts the package of one payload size onto the disk's drive."""
        bench = self.bench_dir(disk)
        src = os.path.join(self.args.work, "payload-%d" % size)
        pkg = self.unix(r"%s\pkg-%d" % (bench, size))
        shutil.copytree(os.path.join(src, "tree"), pkg)
        shutil.copyfile(os.path.join(src, "PtvUnInst.log"), os.path.join(pkg, "PtvUnInst.log"))
        shutil.copyfile(self.args.timed_exe, os.path.join(pkg, "setup.exe"))
        self.expected[size] = self.count_files(os.path.join(src, "tree"))
        if size == MAIN_SIZE or (size in COUNTED_SIZES and disk == DISK):
            # The same package once more with every file changed (its first
            # byte and its time): an upgrade that replaces each file.
            changed = self.unix(r"%s\pkg-%d-changed" % (bench, size))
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
        if size == MAIN_SIZE:
            for name in ("nsis-setup.exe", "bench.msi"):
                shutil.copyfile(os.path.join(src, name), self.unix(bench + "\\" + name))
            tools = os.path.join(self.args.bench_build, "benchmarks")
            for name in ("floor_copy.exe", "floor_delete.exe"):
                shutil.copyfile(os.path.join(tools, name), self.unix(bench + "\\" + name))

    def stage_release(self, disk):
        """Puts the download files onto the disk's drive, as downloaded files."""
        src = os.path.join(self.args.work, "release-%d" % MAIN_SIZE)
        for name in DOWNLOADS.values():
            shutil.copyfile(os.path.join(src, name), self.unix(self.bench_dir(disk) + "\\" + name))
        self.expected[RELEASE] = self.count_files(os.path.join(src, "tree"))

    def find_temp(self):
        """The Unix path of the user's temporary folder in the prefix."""
        out = subprocess.run([self.loader, "cmd", "/c", "echo", "%TEMP%"], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, errors="replace").stdout.strip()
        if not re.match(r"^[A-Za-z]:\\", out):
            raise RuntimeError("the prefix's temporary folder is %r" % out)
        self.temp = os.path.join(os.path.realpath(os.path.join(self.prefix, "dosdevices", out[:2].lower())),
                                 out[3:].replace("\\", "/"))
        if not os.path.isdir(self.temp):
            raise RuntimeError("no temporary folder at " + self.temp)

    # --- the contenders ------------------------------------------------------------
    def ours(self, size, disk):
        pkg = r"%s\pkg-%d" % (self.bench_dir(disk), size)

        def uninstall(target):
            # As Windows starts it: the command of the uninstall entry.
            command = self.regval(UNINST_KEY, "UninstallString")
            uninstaller = command[1:-1] if command.startswith('"') else command
            if uninstaller.lower() != (target + r"\PtvUnInst.exe").lower():
                raise RuntimeError("UninstallString is " + command)
            self.wine(uninstaller, "-s")

        return Contender("ours", lambda t: self.wine(pkg + r"\setup.exe", "-install", "-s", "-instdir", t),
                         uninstall, extra_files=OURS_EXTRA_FILES, size=size, disk=disk,
                         prepare=lambda t: os.makedirs(self.unix(t)))  # made beforehand, so that the timed run is the same as before -instdir could create it

    def upgrades(self, disk):
        """Each installer installing over its own installation of the same
        payload (the earlier installation is made untimed, as a prepare
        step); ours also with a package whose every file changed."""
        bench = self.bench_dir(disk)
        ours = self.ours(MAIN_SIZE, disk)
        changed = r"%s\pkg-%d-changed" % (bench, MAIN_SIZE)

        def over_ours(t):
            ours.prepare(t)
            ours.install(t)
        nsis = lambda t: self.wine(bench + r"\nsis-setup.exe", "/S", "/D=" + t)  # noqa: E731
        return [Contender("ours upgrade", ours.install, ours.uninstall, extra_files=OURS_EXTRA_FILES,
                          prepare=over_ours, disk=disk),
                Contender("ours upgrade changed",
                          lambda t: self.wine(changed + r"\setup.exe", "-install", "-s", "-instdir", t),
                          ours.uninstall, extra_files=OURS_EXTRA_FILES, prepare=over_ours, disk=disk),
                Contender("NSIS upgrade", nsis, lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1,
                          prepare=nsis, disk=disk)]

    def contenders(self, disk):
        bench = self.bench_dir(disk)
        pkg = r"%s\pkg-%d" % (bench, MAIN_SIZE)
        native_pkg = self.unix(pkg)
        out = [self.ours(MAIN_SIZE, disk)]
        out.append(Contender("NSIS", lambda t: self.wine(bench + r"\nsis-setup.exe", "/S", "/D=" + t),
                             lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1, disk=disk))
        # Wine's msi works the folders out afresh on removal and would look in
        # the default folder: the folder is given again.
        msi = bench + r"\bench.msi"
        out.append(Contender("MSI",
                             lambda t: self.wine("msiexec", "/i", msi, "/qn", "INSTALLDIR=" + t),
                             lambda t: self.wine("msiexec", "/x", msi, "/qn", "INSTALLDIR=" + t),
                             extra_files=0, disk=disk))
        out.append(Contender("floor", lambda t: self.wine(bench + r"\floor_copy.exe", pkg, t),
                             lambda t: self.wine(bench + r"\floor_delete.exe", t), extra_files=2, disk=disk))
        out.append(Contender("native",
                             lambda t: subprocess.run(["cp", "-r", native_pkg, self.unix(t)], check=True),
                             lambda t: subprocess.run(["rm", "-rf", self.unix(t)], check=True),
                             extra_files=2, wine=False, disk=disk))
        out += [self.ours(s, disk) for s in SIZES if s != MAIN_SIZE]
        return out + self.upgrades(disk) + self.downloads(disk)

    def downloads(self, disk):
        """The download files, started as a user starts them."""
        bench = self.bench_dir(disk)
        ours = self.ours(MAIN_SIZE, disk)
        release = os.path.join(self.args.work, "release-%d" % MAIN_SIZE)
        out = [Contender("ours download",
                         lambda t: self.wine(bench + "\\" + DOWNLOADS["ours download"], "-s", "-instdir", t),
                         ours.uninstall, extra_files=OURS_EXTRA_FILES, prepare=ours.prepare, payload=RELEASE,
                         download=os.path.join(release, DOWNLOADS["ours download"]), disk=disk)]
        for name in ("NSIS download LZMA", "NSIS download zlib"):
            out.append(Contender(name, lambda t, exe=DOWNLOADS[name]: self.wine(bench + "\\" + exe, "/S", "/D=" + t),
                                 lambda t: self.wine(t + r"\uninst.exe", "/S"), extra_files=1, payload=RELEASE,
                                 download=os.path.join(release, DOWNLOADS[name]), disk=disk))
        return out

    def target(self, contender):
        self.folders += 1
        # No blanks: NSIS takes "/D=" only unquoted, and Wine quotes an
        # argument with a blank.
        return r"%s\%s-%d" % (self.bench_dir(contender.disk), re.sub("[@ ~]", "-", contender.key), self.folders)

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

    def count_requests(self):
        """The wineserver's requests per payload file for each step of ours
        on the disk: the prefix's server started again with its request log
        on, each step run at both COUNTED_SIZES, the requests of each kind
        in the log's part of the step; per file, the difference over the
        difference in files. Untimed: the log slows the server down."""
        self.prefix_script("down")
        log_path = os.path.join(self.args.work, "server-requests.txt")
        with open(log_path, "w") as log:
            server = subprocess.Popen([SERVER, "-f", "-d1", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=log)
        try:
            # A program may start once the server's socket is there: in the
            # server's own folder, which it works in.
            socket = "/proc/%d/cwd/socket" % server.pid
            deadline = time.monotonic() + 60
            while not os.path.exists(socket):
                if time.monotonic() > deadline or server.poll() is not None:
                    raise RuntimeError("the logging wineserver did not start")
                time.sleep(0.01)
            self.wine("cmd", "/c", "exit")

            def counted(step):
                start = os.path.getsize(log_path)
                step()
                with open(log_path, errors="replace") as f:
                    f.seek(start)
                    counts = {}
                    for name in REQUEST.findall(f.read()):
                        counts[name] = counts.get(name, 0) + 1
                return counts

            # One uncounted round first: the first run after the server's
            # start pays for its warm-up (the registry read into the
            # caches), which would fall into the first counted step alone.
            per_size = {}
            for size in (COUNTED_SIZES[0],) + COUNTED_SIZES:
                ours = self.ours(size, DISK)
                changed = r"%s\pkg-%d-changed" % (self.bench_dir(DISK), size)

                def remove(target):
                    ours.uninstall(target)
                    self.wait_gone(self.unix(target), time.perf_counter())
                    self.settle()
                target = self.target(ours)
                ours.prepare(target)
                steps = {"install": counted(lambda: ours.install(target))}
                steps["upgrade"] = counted(lambda: self.wine(changed + r"\setup.exe", "-install", "-s", "-instdir",
                                                             target))
                steps["uninstall"] = counted(lambda: remove(target))
                per_size[size] = steps
            ours_runs = {"install": "ours install", "upgrade": "ours upgrade changed", "uninstall": "ours uninstall"}
            for step, name in ours_runs.items():
                self.run_requests[name] = sum(per_size[MAIN_SIZE][step].values())
            # NSIS and the floor, each run whole as in the timed rounds.
            by_name = {c.name: c for c in self.contenders(DISK) if c.size == MAIN_SIZE and not c.download}
            for name in ("NSIS", "floor"):
                c = by_name[name]
                target = self.target(c)
                if c.prepare:
                    c.prepare(target)
                self.run_requests[NAME_OF[(name, "install")]] = sum(
                    counted(lambda: c.install(target)).values())
                if name == "NSIS":
                    self.run_requests["NSIS upgrade"] = sum(counted(lambda: c.install(target)).values())

                def removed():
                    c.uninstall(target)
                    self.wait_gone(self.unix(target), time.perf_counter())
                    self.settle()
                self.run_requests[NAME_OF[(name, "uninstall")]] = sum(counted(removed).values())
            small, large = COUNTED_SIZES
            for step in REQUEST_STEPS:
                names = set(per_size[small][step]) | set(per_size[large][step])
                self.requests[step] = {name: (per_size[large][step].get(name, 0) - per_size[small][step].get(name, 0))
                                       / float(large - small) for name in names}
        finally:
            self.prefix_script("down", check=False)
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
            os.remove(log_path)

    def run(self):
        self.fresh_prefix()
        try:
            for disk in self.disks:
                for size in SIZES:
                    self.stage(size, disk)
                self.stage_release(disk)
            self.find_temp()
            # Each row's runs on the two disks side by side in the order.
            contenders = [c for row in zip(*(self.contenders(disk) for disk in self.disks)) for c in row]
            for run in range(self.args.runs + 1):
                self.recording = run > 0  # round 0 warms up
                order = contenders[run % len(contenders):] + contenders[:run % len(contenders)]
                print("bench: round %d of %d%s: %s" % (run, self.args.runs, " (warm-up)" if not run else "",
                                                        ", ".join(c.key for c in order)), flush=True)
                for c in order:
                    self.install_and_remove(c)
            print("bench: counting the files that Wine opens per payload file", flush=True)
            # The requests of a file do not depend on the disk.
            for c in contenders:
                if c.wine and c.size == MAIN_SIZE and not c.download and c.disk == DISK:
                    self.count_opens(c)
            print("bench: counting the server's requests per payload file of each step of ours", flush=True)
            try:
                self.count_requests()
            except (RuntimeError, OSError, subprocess.SubprocessError) as e:
                # The timed figures stand without them; the report says so.
                self.requests_failed = str(e)
        finally:
            self.prefix_script("down", check=False)
            if self.ram_root:
                shutil.rmtree(self.ram_root, ignore_errors=True)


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
NAME_OF = {v: k for k, v in LABELS.items()}  # (bench key, step) -> report name
# Languages of the program's resources, by their identifier.
LANGUAGES = {0x0409: "English", 0x0407: "German", 0x040C: "French", 0x0410: "Italian", 0x0C0A: "Spanish",
             0x0411: "Japanese", 0x0412: "Korean", 0x0804: "Chinese (Simplified)",
             0x0404: "Chinese (Traditional)", 0x0413: "Dutch", 0x0416: "Portuguese (Brazil)"}
ENGLISH = 0x0409


def resources_by_language(path):
    """Bytes of the resources of each language in a PE file: the data of
    every leaf of its resource tree (type, name, language), by the
    language's identifier."""
    with open(path, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    if not rva:
        return {}
    table = optional + optional_size
    base = None
    for i in range(sections):
        _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", image, table + 40 * i)
        if vaddr <= rva < vaddr + max(vsize, rawsize):
            base = rawptr + rva - vaddr
            delta = vaddr - rawptr
    if base is None:
        raise RuntimeError("%s: the resource table lies in no section" % path)

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", image, base + offset)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
            yield ident, target

    sizes = {}
    for _, types in entries(0):
        for _, names in entries(types & 0x7FFFFFFF):
            for language, leaf in entries(names & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, base + (leaf & 0x7FFFFFFF))
                if data_rva - delta + size > len(image):
                    raise RuntimeError("%s: a resource lies beyond the file" % path)
                sizes[language] = sizes.get(language, 0) + size
    return sizes


def report(bench, sizes_info, args):
    disks = bench.disks

    def key(base, disk):
        return base + ("" if disk == DISK else RAM_SUFFIX)

    s = {}
    for disk in disks:
        t = {name: summary(bench.times["%s %s" % (key(k, disk), step)]) for name, (k, step) in LABELS.items()}
        for size in SIZES:
            if size != MAIN_SIZE:
                for step in ("install", "uninstall"):
                    t["ours %s@%d" % (step, size)] = summary(bench.times["%s %s" % (key("ours@%d" % size, disk),
                                                                                      step)])
        for name in list(DOWNLOADS) + list(UPGRADES):
            t[name] = summary(bench.times[key(name, disk) + " install"])
        s[disk] = t
    med = {disk: {name: v["median"] for name, v in s[disk].items()} for disk in disks}
    download = {name: os.path.getsize(os.path.join(args.work, "release-%d" % MAIN_SIZE, exe))
                for name, exe in DOWNLOADS.items()}
    resources = resources_by_language(args.product_exe)
    other_languages = sum(size for language, size in resources.items() if language != ENGLISH)
    code_and_english = sizes_info["setup.exe"] - other_languages

    # What the disk's own work costs, next to a goal that it keeps from
    # being met: the native delete and copy of the payload on each disk.
    def disk_share():
        return "; ".join("%s: native rm -rf %s ms, cp -r %s ms, floor delete %s ms" % (
            disk, ms(med[disk]["native rm -rf"]), ms(med[disk]["native cp -r"]), ms(med[disk]["floor delete"]))
            for disk in disks)

    # Where the disk adds little (the RAM disk), what the runs that a goal
    # compares ask of Wine's server: the requests of each whole run.
    def requests_share(goal):
        step = ("upgrade" if goal.startswith("upgrade, every file changed") else
                "uninstall" if goal.startswith("whole uninstall") else
                "install" if goal.startswith("install") else None)
        names = [name for name in WHOLE_RUNS.get(step, ()) if name in bench.run_requests]
        return "; ".join("%s: %d server requests (%.1f a file)" % (
            name, bench.run_requests[name], bench.run_requests[name] / float(MAIN_SIZE)) for name in names)

    goals = []  # (goal, disk or "", value, limit, strict)
    for disk in disks:
        m = med[disk]
        goals += [
            ("install <= 0.6 x floor CopyFileA", disk, m["ours install"] / m["floor CopyFileA"], 0.6, False),
            ("install <= 0.6 x NSIS install", disk, m["ours install"] / m["NSIS install"], 0.6, False),
            ("upgrade, every file changed < 1.0 x NSIS upgrade", disk,
             m["ours upgrade changed"] / m["NSIS upgrade"], 1.0, True),
            ("whole uninstall <= 0.85 x NSIS uninstall", disk, m["ours uninstall"] / m["NSIS uninstall"], 0.85,
             False),
            ("download end to end <= 0.8 x NSIS default (zlib)", disk,
             m["ours download"] / m["NSIS download zlib"], 0.8, False),
        ]
    if RAM in disks:
        m = med[RAM]
        goals += [
            ("upgrade, every file changed <= 0.8 x NSIS upgrade", RAM,
             m["ours upgrade changed"] / m["NSIS upgrade"], 0.8, False),
            ("whole uninstall <= 0.75 x NSIS uninstall", RAM, m["ours uninstall"] / m["NSIS uninstall"], 0.75,
             False),
            ("whole uninstall <= 1.2 x floor delete", RAM, m["ours uninstall"] / m["floor delete"], 1.2, False),
        ]
    m = med[DISK]
    goals += [
        ("upgrade, same files <= 0.8 x NSIS upgrade", DISK, m["ours upgrade"] / m["NSIS upgrade"], 0.8, False),
        ("install at 8,000 files <= 4.5 x at 2,000", DISK, m["ours install@8000"] / m["ours install"], 4.5, False),
        ("uninstall at 8,000 files <= 4.5 x at 2,000", DISK, m["ours uninstall@8000"] / m["ours uninstall"], 4.5,
         False),
        ("download end to end <= 1.0 x NSIS solid LZMA", DISK, m["ours download"] / m["NSIS download LZMA"], 1.0,
         False),
        ("download size <= 1.15 x NSIS solid LZMA", "", download["ours download"] / download["NSIS download LZMA"],
         1.15, False),
        ("setup.exe, code and English resources <= 400 KB", "", code_and_english / 1024.0, 400, False),
    ]

    def met(v, limit, strict):
        return v < limit if strict else v <= limit

    size_key = lambda step, size: "ours %s%s" % (step, "" if size == MAIN_SIZE else "@%d" % size)  # noqa: E731
    fits = {disk: {step: fit([(size, med[disk][size_key(step, size)]) for size in SIZES])
                   for step in ("install", "uninstall")} for disk in disks}

    data = {"disks": disks, "summary": s, "runs": bench.times, "opens_per_file": bench.opens,
            "requests_per_file": bench.requests, "requests_of_whole_runs": bench.run_requests, "sizes": sizes_info,
            "resources_by_language": {"%04x" % k: v for k, v in resources.items()},
            "download_sizes": download, "release_payload": args.release_info,
            "goals": [{"goal": g, "disk": d, "value": v, "limit": l, "met": met(v, l, strict)}
                      for g, d, v, l, strict in goals],
            "fit": fits, "machine": args.machine, "payload": args.payload_info, "copy_workers": copy_workers()}
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(data, f, indent=1)

    def header(first, per_disk, last=()):
        cells = [first] + ["%s: %s" % (disk, c) if i == 0 else c for disk in disks for i, c in enumerate(per_disk)]
        cells += list(last)
        return ["| " + " | ".join(cells) + " |", "|---|" + "---:|" * (len(cells) - 1)]

    if RAM in disks:
        where = ("Every row twice, in the same rounds: on the build's disk (%s) and on a RAM disk (%s, tmpfs), "
                 "the packages, installers and targets on the drive of the row; the prefix, with its registry and "
                 "temporary folder, on the disk. The native copy and delete of each disk are its physical limit." % (
                     args.disk_info, args.ram_disk))
    else:
        where = ("The build's disk (%s) alone: this machine has no RAM disk (no tmpfs at /dev/shm or "
                 "BENCH_RAMDISK), so the columns of a RAM disk and its goals are missing." % args.disk_info)
    lines = ["# Benchmarks", "",
             "Written by `make bench` (benchmarks/run.py); how it measures, and what the figures mean, is in "
             "[benchmarks/README.md](../benchmarks/README.md).", "",
             "Machine: " + args.machine, "",
             where, "",
             "Our program copied the new files of each set on %d worker threads (one more than the processors, "
             "at most %d); the floor and NSIS copy one file after the other." % (copy_workers(), max_copy_workers()),
             "",
             "Payload: " + args.payload_info, "",
             "Payload of the download files: " + args.release_info, "",
             "![Benchmark chart](benchmarks.png)", "",
             "The chart shows the disk's column.", "",
             "## Times (ms; %d timed runs each, after one warm-up round)" % args.runs, ""]
    lines += header("Contender", ["min", "median", "max", "ours / this"], ["files Wine opens per payload file"])
    for name, (k, step) in LABELS.items():
        cells = [name]
        for disk in disks:
            v = s[disk][name]
            ours = "ours " + step
            cells += [ms(v["min"]), ms(v["median"]), ms(v["max"]),
                      "" if name == ours else "%.2f" % (med[disk][ours] / v["median"])]
        opens = bench.opens.get("%s %s" % (k, step))
        cells.append("" if opens is None else "%.2f" % opens)
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "## Server requests per payload file (ours, on the disk)", ""]
    if bench.requests:
        small, large = COUNTED_SIZES
        lines += ["Every request that Wine's server served (`wineserver -d1`) in one run of each step at %d and "
                  "at %d files, the difference divided by %d: the requests of a run's fixed cost drop out. "
                  "Kinds below 0.05 per file are left out; the total counts them all." % (small, large,
                                                                                       large - small), "",
                  "| Request | " + " | ".join(REQUEST_STEPS.values()) + " |",
                  "|---|" + "---:|" * len(REQUEST_STEPS)]
        names = sorted({name for step in REQUEST_STEPS for name, v in bench.requests[step].items() if abs(v) >= 0.05},
                       key=lambda name: -max(bench.requests[step].get(name, 0) for step in REQUEST_STEPS))
        for name in names:
            lines.append("| `%s` | %s |" % (name, " | ".join(
                "%.2f" % bench.requests[step].get(name, 0) for step in REQUEST_STEPS)))
        lines.append("| all | %s |" % " | ".join("%.2f" % sum(bench.requests[step].values())
                                                for step in REQUEST_STEPS))
    else:
        lines.append("Not counted in this run: %s." % (bench.requests_failed or "no steps ran"))
    if bench.run_requests:
        ram = RAM if RAM in disks else DISK
        lines += ["", "## Server requests of a whole run, side by side (on the disk)", "",
                  "Every request of one run at %d files, its fixed cost included (NSIS and the floor have a payload "
                  "of that size alone), next to the run's median time on the %s: Wine's server answers one request "
                  "at a time, so where the disk adds little, a run's time follows its requests and what its "
                  "processes do between them." % (MAIN_SIZE, ram), "",
                  "| Run | requests | per payload file | %s: median (ms) | ms per 1,000 requests |" % ram,
                  "|---|---:|---:|---:|---:|"]
        for step, names in WHOLE_RUNS.items():
            for name in names:
                if name not in bench.run_requests:
                    continue
                n, t = bench.run_requests[name], med[ram][name]
                lines.append("| %s | %d | %.2f | %s | %.1f |" % (name, n, n / float(MAIN_SIZE), ms(t),
                                                                 1000.0 * t / n * 1000 if n else 0))
    lines += ["", "## The download file, end to end (ms; the same rounds)", "",
              "From the start of the downloaded file until it has ended: our release package unpacks the "
              "setup's own files into its folder in the temporary folder and checks the others, starts "
              "setup.exe, which writes every payload file straight from the package's archive into the "
              "install folder, and removes its folder; NSIS's installers install directly.", ""]
    lines += header("Download file", ["min", "median", "max", "ours / this"], ["bytes", "MB", "ours / this (size)"])
    for name in DOWNLOADS:
        mine = name == "ours download"
        cells = [DOWNLOAD_LABELS[name]]
        for disk in disks:
            v = s[disk][name]
            cells += [ms(v["min"]), ms(v["median"]), ms(v["max"]),
                      "" if mine else "%.2f" % (med[disk]["ours download"] / v["median"])]
        cells += ["%d" % download[name], "%.1f" % (download[name] / 1e6),
                  "" if mine else "%.3f" % (download["ours download"] / download[name])]
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "## Upgrades (an installer over its own installation of the main payload)", "",
              "Ours keeps every replaced file aside until its commit removes it (all or nothing), and leaves a file "
              "that already holds the new bytes, time and attributes as it is (compared byte for byte); NSIS "
              "writes every file over the old one.", ""]
    lines += header("Installation", ["min", "median", "max", "ours (same files) / this"])
    for name, label in UPGRADES.items():
        cells = [label]
        for disk in disks:
            v = s[disk][name]
            cells += [ms(v["min"]), ms(v["median"]), ms(v["max"]),
                      "" if name == "ours upgrade" else "%.2f" % (med[disk]["ours upgrade"] / v["median"])]
        lines.append("| " + " | ".join(cells) + " |")
    for disk in disks:
        lines += ["", "Every file changed, ours / NSIS, %s: %.2f." % (
            disk, med[disk]["ours upgrade changed"] / med[disk]["NSIS upgrade"])]
    lines += ["", "## Scaling (our program, same file-size mix)", ""]
    lines += header("Files", ["install median (ms)", "uninstall median (ms)"])
    for size in SIZES:
        cells = ["%d" % size]
        for disk in disks:
            cells += [ms(med[disk][size_key("install", size)]), ms(med[disk][size_key("uninstall", size)])]
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    for disk in disks:
        install_fit, uninstall_fit = fits[disk]["install"], fits[disk]["uninstall"]
        lines.append("A straight line through the medians, %s: installation %s ms + %.3f ms per file; "
                     "removal %s ms + %.3f ms per file." % (
                         disk, ms(install_fit[0]), install_fit[1] * 1000, ms(uninstall_fit[0]),
                         uninstall_fit[1] * 1000))
        lines.append("")
    lines += ["## Size", "", "| Program | bytes | KB |", "|---|---:|---:|"]
    for name, size in sizes_info.items():
        lines.append("| %s | %d | %.0f |" % (name, size, size / 1024.0))
        if name == "setup.exe":
            for language, bytes_ in sorted(resources.items(), key=lambda item: item[0] != ENGLISH):
                lines.append("| of it, the resources in %s (%04X) | %d | %.0f |" % (
                    LANGUAGES.get(language, "language"), language, bytes_, bytes_ / 1024.0))
            lines.append("| setup.exe's code and English resources | %d | %.0f |" % (
                code_and_english, code_and_english / 1024.0))
    if not [language for language in resources if language != ENGLISH]:
        lines += ["", "The program carries its English resources alone: no further language adds anything yet."]
    lines += ["", "## Goals", "", "| Goal | disk | measured | limit | | why |", "|---|---|---:|---:|---|---|"]
    for g, d, v, l, strict in goals:
        ok = met(v, l, strict)
        why = ""
        if not ok and d == DISK and ("uninstall" in g or "upgrade" in g):
            why = disk_share()
        elif not ok and d == RAM:
            why = requests_share(g)
        lines.append("| %s | %s | %.2f | %.2f | %s | %s |" % (g, d, v, l, "met" if ok else "**missed**", why))
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # The chart: the disk's medians with min-max bars (ours in its own
    # colour), and the scaling of our program.
    bars = os.path.join(args.work, "bars.dat")
    rows = []
    for name in LABELS:
        rows.append((name, s[DISK][name], name.startswith("ours")))
    for name in DOWNLOADS:
        rows.append((name, s[DISK][name], name.startswith("ours")))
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
            f.write("%d %.4f %.4f\n" % (size, med[DISK][size_key("install", size)],
                                        med[DISK][size_key("uninstall", size)]))
    subprocess.run(["gnuplot", "-e", "bars='%s'; scaling='%s'; out='%s'" % (
        bars, scaling, os.path.join(args.docs, "benchmarks.png")),
        os.path.join(args.top, "benchmarks", "chart.gp")], check=True)
    return [(g, d, v, l, met(v, l, strict)) for g, d, v, l, strict in goals]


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
    p.add_argument("--ram-disk", default=os.environ.get("BENCH_RAMDISK", ""),
                   help="a folder on a RAM disk (tmpfs); by default /dev/shm where it is one")
    args = p.parse_args()
    args.top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args.ram_disk = find_ram_disk(args.ram_disk)
    fs, device = mount_of(args.work)
    args.disk_info = "%s on %s" % (fs, device)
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
    if not args.ram_disk:
        print("bench: no RAM disk (no tmpfs at /dev/shm, none named by BENCH_RAMDISK): the disk alone")
    for g, d, v, l, ok in report(bench, sizes_info, args):
        print("bench: %-52s %-8s %8.2f (limit %.2f) %s" % (g, d, v, l, "met" if ok else "MISSED"))
    print("bench: wrote %s and %s" % (os.path.join(args.docs, "benchmarks.md"),
                                       os.path.join(args.docs, "benchmarks.png")))


if __name__ == "__main__":
    sys.exit(main())
