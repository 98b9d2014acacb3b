#!/usr/bin/python3
"""Release packages at the edges of size, built by scripts/package/package.py
and installed and uninstalled under Wine as a user runs them. They take
minutes and gigabytes of disk, so `make test` leaves them out; run them by
hand after a build:

    tests/package/large_package_test.py BUILD_DIR [unittest args]

BUILD_DIR is the build folder of `make` (its setup.exe; the demo package's
folder is assembled there by scripts/demo-package.sh, as `make package`
does). The packages and their installations go to BUILD_DIR/large-test and
the Wine prefix BUILD_DIR/wine-large, both made anew and removed at the end;
about 11 GB of free disk are needed there.

- A payload of incompressible files (random bytes, stored) whose offsets in
  the archive cross 2 GiB, with one file over 2 GB, and a file of 4.5 GB of
  zeros (deflated: its size takes the ZIP64 form): built with a peak memory
  under 200 MB, every file installed identical (SHA-256 of each whole file),
  and removed by the uninstall.
- 70,000 small files over 100 folders (more than 65,535 entries: the ZIP64
  end record) likewise.
- A payload that would make the download file larger than 4 GB: refused in
  its own words, nothing written."""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(TOP, "scripts", "package", "package.py")
BUILD = os.path.abspath(sys.argv[1])
del sys.argv[1]
WORK = os.path.join(BUILD, "large-test")
PREFIX = os.path.join(BUILD, "wine-large")
LOADER = "/usr/lib/wine/wine64"
# The shipped 32-bit kind where the kernel runs 32-bit programs, as make
# test builds it (docs/testing.md).
ARCH = "win32" if subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode == 0 else "win64"
TARGET = "x86" if ARCH == "win32" else "amd64"
INSTALL_DIR = "C:\\Large\\Pictavo6"
INSTALLED = os.path.join(PREFIX, "drive_c", "Large", "Pictavo6")
FREE_NEEDED = 11 * 10**9
PEAK_MEMORY = 200 * 2**20
PIECE = 1 << 20
# The manifest of a payload in the folder Data.
DATA_MANIFEST = [
    "[Pictavo 6 large package]",
    "File Copy: Pictavo6.exe",
    "Make Dir: Data",
    "File Copy: Data\\*.*",
    "File Copy: setup.exe > PtvUnInst.exe",
]


def wine(*args, timeout=3600):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d")
    return subprocess.run([LOADER, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(PIECE), b""):
            digest.update(piece)
    return digest.hexdigest()


def write_random(path, size):
    """A file of random bytes (nothing compresses them), written in pieces;
    its SHA-256."""
    digest, left = hashlib.sha256(), size
    with open(path, "wb") as f:
        while left:
            piece = os.urandom(min(left, PIECE))
            digest.update(piece)
            f.write(piece)
            left -= len(piece)
    return digest.hexdigest()


def write_zeros(path, size):
    """A sparse file of zeros: no disk until it is installed."""
    with open(path, "wb") as f:
        f.truncate(size)
    return sha256(path)


def package_folder(test, name, manifest):
    """The demo package's folder with this manifest: the files the payload
    is added to."""
    folder = os.path.join(WORK, name)
    test.addCleanup(shutil.rmtree, folder, True)
    subprocess.run([os.path.join(TOP, "scripts", "demo-package.sh"), BUILD, ARCH, folder], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "PtvUnInst.log"), "wb") as f:
        f.write(("\r\n".join(manifest) + "\r\n").encode("ascii"))
    return folder


def build(folder, output):
    """Runs package.py: (exit code, its error output, the peak memory of it
    and the compiler it runs, the peak memory of the script alone)."""
    own_peak = output + ".peak"
    # The script's own high-water mark, read as it exits.
    runner = ("import atexit, runpy, sys\n"
              "def peak():\n"
              "    with open('/proc/self/status') as s, open(%r, 'w') as out:\n"
              "        out.write(next(l for l in s if l.startswith('VmHWM:')).split()[1])\n"
              "atexit.register(peak)\n"
              "sys.argv = [%r, '--target', %r, %r, %r]\n"
              "runpy.run_path(sys.argv[0], run_name='__main__')\n" % (own_peak, SCRIPT, TARGET, folder, output))
    process = subprocess.Popen(["/usr/bin/python3", "-c", runner], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    with process.stderr:
        errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    with open(own_peak) as f:
        own = int(f.read()) * 1024
    os.remove(own_peak)
    return process.returncode, errors, usage.ru_maxrss * 1024, own


def setUpModule():
    free = shutil.disk_usage(BUILD).free
    if free < FREE_NEEDED:
        raise unittest.SkipTest("%d GB free in %s; these tests need %d" % (free // 10**9, BUILD, FREE_NEEDED // 10**9))
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    subprocess.run([os.path.join(TOP, "scripts", "wine-prefix.sh"), "down", LOADER, PREFIX], check=True)
    shutil.rmtree(PREFIX, ignore_errors=True)
    subprocess.run([os.path.join(TOP, "scripts", "wine-prefix.sh"), "up", LOADER, PREFIX], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def tearDownModule():
    subprocess.run([os.path.join(TOP, "scripts", "wine-prefix.sh"), "down", LOADER, PREFIX])
    shutil.rmtree(PREFIX, ignore_errors=True)
    shutil.rmtree(WORK, ignore_errors=True)


class LargePackage(unittest.TestCase):
    def install_and_uninstall(self, package, payload):
        """Installs the package silently, compares each payload file
        (relative path -> SHA-256) with the installed one, uninstalls and
        looks that the files went."""
        started = time.monotonic()
        self.assertEqual(0, wine(package, "-s", "-instdir", INSTALL_DIR), "the installation's exit code")
        print("  installed in %.0f s" % (time.monotonic() - started), file=sys.stderr)
        for rel, digest in payload.items():
            self.assertEqual(digest, sha256(os.path.join(INSTALLED, rel)), rel)
        started = time.monotonic()
        self.assertEqual(0, wine(INSTALL_DIR + "\\PtvUnInst.exe", "-s"), "the uninstall's exit code")
        # The uninstaller's clean-up copy removes the last of the folder.
        deadline = time.monotonic() + 120
        while os.path.exists(INSTALLED) and time.monotonic() < deadline:
            time.sleep(0.5)
        print("  uninstalled in %.0f s" % (time.monotonic() - started), file=sys.stderr)
        self.assertFalse(os.path.exists(INSTALLED), "the product folder after the uninstall")

    def check_built(self, folder, output):
        started = time.monotonic()
        code, errors, peak, own = build(folder, output)
        self.assertEqual(0, code, errors)
        print("\n  built %s (%d bytes) in %.0f s; peak memory %.0f MB with the compiler, %.0f MB of package.py "
              "itself" % (os.path.basename(output), os.path.getsize(output), time.monotonic() - started,
                          peak / 2**20, own / 2**20), file=sys.stderr)
        self.assertLess(peak, PEAK_MEMORY)
        self.assertLess(own, PEAK_MEMORY)

    def test_files_over_2_gb_and_offsets_beyond_2_gib(self):
        folder = package_folder(self, "over-2gb", DATA_MANIFEST)
        data = os.path.join(folder, "Data")
        os.makedirs(data)
        # In the archive's order: a.bin before 2 GiB, big.bin across it,
        # the others after it.
        payload = {
            "Data\\a.bin": write_random(os.path.join(data, "a.bin"), 300 * 10**6),
            "Data\\big.bin": write_random(os.path.join(data, "big.bin"), 2200 * 10**6),
            "Data\\d.bin": write_random(os.path.join(data, "d.bin"), 50 * 10**6),
            "Data\\zeros.bin": write_zeros(os.path.join(data, "zeros.bin"), 4500 * 10**6),
        }
        with open(os.path.join(data, "c.txt"), "wb") as f:
            rng = random.Random(4)
            words = [b"picture", b"album", b"frame", b"\r\n", b"Pictavo", b"lens", b"colour", b"print"]
            for _ in range(60):
                f.write(b" ".join(rng.choice(words) for _ in range(150000)))
        payload["Data\\c.txt"] = sha256(os.path.join(data, "c.txt"))
        output = os.path.join(WORK, "over-2gb.exe")
        self.addCleanup(remove, output)
        self.check_built(folder, output)
        self.assertGreater(os.path.getsize(output), 2550 * 10**6)
        shutil.rmtree(folder)   # room for the installation
        self.install_and_uninstall(output, {rel.replace("\\", os.sep): digest for rel, digest in payload.items()})

    def test_70000_files(self):
        folders = 100
        manifest = ["[Pictavo 6 package of many files]", "File Copy: Pictavo6.exe", "Make Dir: Data"]
        manifest += ["Make Dir: Data\\F%03d" % k for k in range(folders)]
        manifest += ["File Copy: Data\\F%03d\\*.*" % k for k in range(folders)]
        manifest += ["File Copy: setup.exe > PtvUnInst.exe"]
        folder = package_folder(self, "many", manifest)
        payload = {}
        rng = random.Random(5)
        for k in range(folders):
            os.makedirs(os.path.join(folder, "Data", "F%03d" % k))
        for i in range(70000):
            rel = os.path.join("Data", "F%03d" % (i % folders), "file%05d.txt" % i)
            content = (b"file %d\r\n" % i) * rng.randint(1, 40)
            with open(os.path.join(folder, rel), "wb") as f:
                f.write(content)
            payload[rel] = hashlib.sha256(content).hexdigest()
        output = os.path.join(WORK, "many.exe")
        self.addCleanup(remove, output)
        self.check_built(folder, output)
        shutil.rmtree(folder)
        self.install_and_uninstall(output, payload)

    def test_download_file_over_4_gb_is_refused(self):
        folder = package_folder(self, "over-4gb", DATA_MANIFEST)
        os.makedirs(os.path.join(folder, "Data"))
        for k in range(3):
            write_random(os.path.join(folder, "Data", "part%d.bin" % k), 1450 * 10**6)
        out_dir = os.path.join(WORK, "over-4gb-out")
        os.makedirs(out_dir)
        code, errors, _, _ = build(folder, os.path.join(out_dir, "Pictavo6Setup.exe"))
        self.assertEqual(1, code, errors)
        self.assertIn("%s: error: too large for one download file: it would pass 4,293,918,720 bytes, and a signed "
                      "Windows program stays under 4 GB (its signature's place is a 32-bit offset); ship this "
                      "package as a folder, from which the setup installs files of any size\n" % folder, errors)
        self.assertIn("package: no package written", errors)
        self.assertEqual([], os.listdir(out_dir), "nothing may be written")


if __name__ == "__main__":
    unittest.main()
