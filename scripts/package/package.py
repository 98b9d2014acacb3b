#!/usr/bin/python3
"""Builds the release package of Pictavo 6 from a package folder: one
self-extracting Windows executable, optionally signed with osslsigncode. It
is the package's own program (sfx/sfx.cpp beside this script, compiled here
with the package's icon, version and manifest by Debian's MinGW-w64 and
linked with its zlib) with the package folder appended as a ZIP archive,
each file deflated or, where that gains nothing (pictures), stored, and
read in pieces: memory stays small whatever the files' sizes. Values that
need them take the ZIP64 forms (a file of 4 GiB, 65,535 entries); the rest
is plain.

    package.py [options] PACKAGE_DIR OUTPUT

The package folder is what the package unpacks and starts: setup.exe, the
manifest PtvUnInst.log, Pictavo6.exe, agreement.txt and the payload that the
manifest names. It is checked first; an error names the file (and the line
of the manifest) and nothing is written:
  - no manifest, no setup.exe, no agreement.txt;
  - an agreement.txt that is not ANSI text (UTF-16, UTF-8 beyond ASCII, a
    byte-order mark, NUL bytes): the setup shows its bytes as text of the
    system's code page and stops at the first NUL;
  - an agreement in one of the setup's languages, agreement.<code>.txt (de,
    fr, es, ja, zh-CN, ko, en), that is not ANSI text of that language's code
    page (1252, 932, 936, 949), and a file agreement.<code>.txt whose code is
    none of those;
  - a copy record of the manifest whose file or pattern finds no file in the
    package folder;
  - a manifest that holds a NUL byte, or whose copy records place no
    Pictavo6.exe or no PtvUnInst.exe in the install folder itself (the setup
    refuses such a package as damaged);
  - a Pictavo6.exe that is missing or has no version (the setup refuses it
    as damaged);
  - a name that Windows gives to a device (NUL, COM1, nul.txt) or cannot
    hold, and two names of one folder that Windows takes as one (they
    differ only in letter case or in dots and blanks at the end);
  - a payload that would make the download file larger than 4 GB, which a
    signed Windows program cannot be (found while it is written): ship it
    as a folder.
Warnings leave the package built: a "Make Dir: " record whose parent folder
no earlier record creates, and a copy into a subfolder that no earlier
"Make Dir: " record creates (the setup creates neither, so those files are
not installed). The install folder itself is created before the first
record.

Options:
  --sign-cert FILE      sign setup.exe before it is packed, and then the
  --sign-key FILE       package (Authenticode, SHA-256) with this code-signing
                        certificate and its private key (PEM or DER)
  --sign-pass-file FILE the private key's password
  --timestamp URL       an RFC 3161 time-stamp server for the signatures
  --target x86|amd64    the package's own program; x86 (the default) is what
                        ships, amd64 serves test hosts that run no 32-bit Wine
  --unchecked           build without checking the folder (tests use it to
                        see how the package passes on a setup that refuses
                        its folder)
  --zip64               write every value of the archive that can take the
                        ZIP64 form in it (tests use it to run the readers'
                        ZIP64 road on a small package)
  --installer-url URL   the address the download file is published at, for
                        its winget manifest (else a placeholder, which the
                        manifest and the build say)

Beside the download file (OUTPUT.exe), the folder OUTPUT.winget receives
its winget manifest (winget_manifest.py): the version, installer and
default-locale files of manifest schema 1.10.0, with the download file's
SHA-256 as written (after signing).

Exit code 0 when the package was written, 1 after an error.
"""
import argparse
import fnmatch
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
# Its own modules lie beside it, also when another program loads it from
# its path (the tests do).
if HERE not in sys.path:
    sys.path.insert(0, HERE)
import winget_manifest  # noqa: E402

MANIFEST = "PtvUnInst.log"
# The kinds of manifest records and what the setup does with each when it
# installs: the setup's own table (kRecordKinds in src/common/LogFormat.h),
# which a test checks this one against.
RECORD_KINDS = {
    "File Copy: ": "Copy",
    "File Copy x64: ": "CopyOn64BitWindows",
    "File Copy ind: ": "CopyUnlessSystemHas",
    "File Overwrite: ": "None",
    "File Del: ": "SetAside",
    "Make Dir: ": "MakeFolder",
    "Made Dir: ": "None",
    "Shell Link: ": "None",
}
COPY_PREFIXES = tuple(p for p, action in RECORD_KINDS.items() if action.startswith("Copy"))
MAKE_DIR = next(p for p, action in RECORD_KINDS.items() if action == "MakeFolder")
# The white space that the setup strips around ">" in a copy record.
BLANKS = " \t\r\n\v\f"
# What the setup reads of a manifest line: at most 511 bytes at a time.
LINE_PART = 511
# The product executable and the uninstaller, which the manifest must place
# in the install folder itself; the setup refuses a package whose manifest
# does not, or holds a NUL byte, in these words (src/install/ManifestCheck.cpp).
PRODUCT = "Pictavo6.exe"
UNINSTALLER = "PtvUnInst.exe"
NOT_PLACED = "no copy record places %s in the install folder: the setup refuses the package as damaged"
NUL_IN_MANIFEST = "a NUL byte at offset %d: not a manifest (a damaged or binary file)"


class Report:
    """Errors and warnings in the form compilers use: FILE[:LINE]: kind: text.
    A quiet report only counts them."""

    def __init__(self, quiet=False):
        self.errors = 0
        self.quiet = quiet

    def error(self, path, text, line=None):
        self.errors += 1
        self._say(path, line, "error", text)

    def warning(self, path, text, line=None):
        self._say(path, line, "warning", text)

    def _say(self, path, line, kind, text):
        if self.quiet:
            return
        where = path if line is None else "%s:%d" % (path, line)
        print("%s: %s: %s" % (where, kind, text), file=sys.stderr)


def manifest_lines(data):
    """(line number, text) of the manifest as the setup reads it: text mode
    (CR LF becomes LF, Ctrl-Z ends the file), parts of at most 511 bytes,
    characters of code 32 or less stripped from the end but never the first."""
    data = data.split(b"\x1a", 1)[0].replace(b"\r\n", b"\n")
    number = 0
    for raw in data.split(b"\n"):
        number += 1
        parts = [raw[i:i + LINE_PART] for i in range(0, len(raw), LINE_PART)] or [b""]
        for part in parts:
            end = len(part)
            while end > 1 and part[end - 1] <= 32:
                end -= 1
            yield number, part[:end].decode("latin-1")


def split_path(name):
    """Folder part and last part of a relative name (backslash or slash)."""
    name = name.replace("/", "\\")
    if "\\" in name:
        folder, last = name.rsplit("\\", 1)
        return folder, last
    return "", name


def find_folder(root, folder):
    """The real path of a relative folder, matched without regard to case as
    Windows does; None when it is not there."""
    path = root
    for part in [p for p in folder.split("\\") if p and p != "."]:
        try:
            names = os.listdir(path)
        except OSError:
            return None
        match = [n for n in names if n.lower() == part.lower() and os.path.isdir(os.path.join(path, n))]
        if not match:
            return None
        path = os.path.join(path, match[0])
    return path


def finds_file(root, name, wildcards):
    """Whether a copy record's name (or pattern) finds a file in the folder."""
    folder, last = split_path(name)
    where = find_folder(root, folder)
    if where is None or not last:
        return False
    pattern = last.lower()
    if pattern == "*.*":   # the system's spelling of "everything"
        pattern = "*"
    for entry in os.listdir(where):
        if not os.path.isfile(os.path.join(where, entry)):
            continue
        if wildcards and fnmatch.fnmatchcase(entry.lower(), pattern):
            return True
        if not wildcards and entry.lower() == pattern:
            return True
    return False


def norm(folder):
    return folder.replace("/", "\\").strip("\\").lower()


def placed_in_root(root, arg):
    """The names (lower-cased) that a copy record's argument places in the
    install folder itself: the target of "source > target" without a folder
    part, or the files that a name or pattern without a folder part finds."""
    if ">" in arg:
        target = arg.split(">", 1)[1].lstrip(BLANKS)
        return {target.lower()} if split_path(target)[0] == "" else set()
    if split_path(arg)[0]:
        return set()
    pattern = arg.lower()
    if pattern == "*.*":
        pattern = "*"
    return {e.lower() for e in os.listdir(root)
            if os.path.isfile(os.path.join(root, e)) and fnmatch.fnmatchcase(e.lower(), pattern)}


def check_manifest(root, report):
    path = os.path.join(root, MANIFEST)
    if not os.path.isfile(path):
        report.error(path, "no manifest: the setup refuses to install without it")
        return
    with open(path, "rb") as f:
        data = f.read()
    nul = data.find(b"\0")
    if nul >= 0:
        report.error(path, NUL_IN_MANIFEST % nul)
        return
    made = set()           # folders that earlier "Make Dir: " records create
    placed = set()         # names that the copy records place in the install folder itself
    for number, line in manifest_lines(data):
        prefix = next((p for p in COPY_PREFIXES if line.startswith(p)), None)
        if prefix:
            arg = line[len(prefix):]
            if ">" in arg:
                source, target = arg.split(">", 1)
                source, target = source.rstrip(BLANKS), target.lstrip(BLANKS)
                found = finds_file(root, source, wildcards=False)
            else:
                target = arg
                found = finds_file(root, arg, wildcards=True)
            if not found:
                report.error(path, '"%s" finds no file in the package folder' % line, number)
                continue
            placed.update(placed_in_root(root, arg))
            sub = norm(split_path(target)[0])
            if sub and sub not in made:
                report.warning(path, '"%s" copies into the folder "%s", which no earlier "%s" record creates: '
                               "the setup will not install it" % (line, split_path(target)[0], MAKE_DIR.strip()),
                               number)
        elif line.startswith(MAKE_DIR):
            arg = line[len(MAKE_DIR):]
            parent = norm(split_path(arg)[0])
            if parent and parent not in made:
                report.warning(path, '"%s": no earlier "%s" record creates its parent folder "%s", so the setup '
                               "cannot create it" % (line, MAKE_DIR.strip(), split_path(arg)[0]), number)
            made.add(norm(arg))
    for name in (PRODUCT, UNINSTALLER):
        if name.lower() not in placed:
            report.error(path, NOT_PLACED % name)


def fixed_version(path):
    """The fixed file version (a, b, c, d) of an executable, or None when it
    has no version resource."""
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except pefile.PEFormatError:
        return None
    infos = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not infos:
        return None
    ms, ls = infos[0].FileVersionMS, infos[0].FileVersionLS
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


# How to turn other encodings into the ANSI text the setup shows (Windows'
# Western European code page as the example for agreement.txt; the package's
# users' own code page is the right one).
TO_ANSI = "iconv -f %s -t %s %s > %s"

AGREEMENT = "agreement.txt"
# The agreement in one of the setup's languages, "agreement.<code>.txt", which
# the wizard shows in that language instead of agreement.txt, and the ANSI
# code page that the setup speaks that language in: the setup's own table
# (kLanguages in src/common/Language.cpp, the fileCode and codePage of each
# language), which a test checks this one against. English is ASCII and
# speaks on any code page.
AGREEMENT_CODE_PAGES = {"en": None, "de": 1252, "fr": 1252, "es": 1252, "ja": 932, "zh-CN": 936, "ko": 949}


def agreement_name(code):
    return "agreement.%s.txt" % code


def agreement_problem(data, name=AGREEMENT, code_page=None):
    """Why the setup cannot show these bytes as the agreement, or None. The
    setup reads the file as ANSI text of the system's code page and stops
    at the first NUL byte: bytes of 0x80 and above are fine (they are
    letters of that code page), but UTF-16 (NUL bytes, a byte-order mark)
    and UTF-8 beyond ASCII show as garbage. Text that decodes as UTF-8 with
    multi-byte sequences is taken for UTF-8: ANSI text of letters like
    0xE9 seldom forms a valid sequence. With a code page (a file of one
    language, which the setup shows only on systems of that code page), the
    bytes must be text of that code page."""
    target = "CP%d" % (code_page or 1252)
    ansi = os.path.splitext(name)[0] + "-ansi.txt"
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        return ("UTF-16 text (byte-order mark %s): the setup shows it as garbage and stops at its first NUL "
                "byte; convert it to ANSI text, e.g. %s" % (data[:2].hex(" ").upper(),
                                                            TO_ANSI % ("UTF-16", target, name, ansi)))
    if data.startswith(b"\xef\xbb\xbf"):
        return ("UTF-8 text with a byte-order mark: the setup shows the mark and every letter beyond ASCII as "
                "garbage; convert it to ANSI text without the mark, e.g. "
                "tail -c +4 %s | iconv -f UTF-8 -t %s > %s" % (name, target, ansi))
    nul = data.find(b"\0")
    if nul >= 0:
        # UTF-16 without a mark: ASCII letters have their NUL after them
        # (little-endian, odd offsets) or before them (big-endian).
        return ("a NUL byte at offset %d (UTF-16 text?): the setup shows the agreement only up to it; convert it "
                "to ANSI text, e.g. %s" % (nul, TO_ANSI % ("UTF-16LE" if nul % 2 else "UTF-16BE", target, name,
                                                           ansi)))
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    if text is not None and any(ord(c) > 0x7F for c in text):
        return ("UTF-8 text with letters beyond ASCII: the setup shows them as garbage; convert it to ANSI text, "
                "e.g. %s" % (TO_ANSI % ("UTF-8", target, name, ansi)))
    if code_page:
        try:
            data.decode("cp%d" % code_page)
        except UnicodeDecodeError as e:
            return ("bytes at offset %d that are no text of code page %d, in which the setup shows this "
                    "language's agreement" % (e.start, code_page))
    return None


# Names that Windows gives to devices in every folder: CON, PRN, AUX, NUL,
# COM1 to COM9 and LPT1 to LPT9 (also with a superscript 1, 2 or 3),
# CONIN$ and CONOUT$, in any case, also with an extension or dots and
# blanks after them (the setup's own rule, IsDeviceName in
# src/common/Paths.cpp).
DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    port + digit for port in ("COM", "LPT") for digit in "123456789\u00b9\u00b2\u00b3"}
# Characters that Windows does not allow in a name.
NOT_IN_NAMES = set('<>:"/\\|?*') | {chr(c) for c in range(32)}


def device_of(name):
    """The device that a file or folder name stands for on Windows, or
    None: the name up to its first dot or colon, without the blanks before
    it, compared in ASCII upper case."""
    base = re.split("[.:]", name, 1)[0].rstrip(" ")
    base = "".join(c.upper() if "a" <= c <= "z" else c for c in base)
    return base if base in DEVICES else None


def windows_key(name):
    """A name as Windows compares the names of one folder: without the dots
    and blanks at its end, which it drops, and each character in upper case
    where that is one character (as the file system's table has it: "ß"
    stays, and so does what lies beyond 16 bits)."""
    return "".join(c.upper() if ord(c) < 0x10000 and len(c.upper()) == 1 else c for c in name.rstrip(". "))


def name_problem(name):
    """Why Windows cannot hold this name of a file or folder, or None."""
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return "the name is not UTF-8 text: it cannot be given to Windows"
    bad = sorted({c for c in name if c in NOT_IN_NAMES})
    if bad:
        return '"%s" holds %s, which Windows does not allow in a name' % (
            "".join(c if ord(c) >= 32 else "\\x%02x" % ord(c) for c in name), " and ".join(
                '"%s"' % c if ord(c) >= 32 else "the control character U+%04X" % ord(c) for c in bad))
    if not name.rstrip(". "):
        return '"%s" is nothing but dots and blanks, which Windows drops: no file or folder can have this name' % name
    device = device_of(name)
    if device:
        return ('"%s" is the name of a device on Windows (%s), in every folder: no file or folder can have it'
                % (name, device))
    return None


def check_names(entries, report):
    """Each name of the package that Windows cannot give to a file or
    folder, and each pair of names of one folder that it takes as one (the
    installation would keep only one of them)."""
    seen = {}
    for name, path in entries:
        folder, _, last = name.rstrip("/").rpartition("/")
        problem = name_problem(last)
        if problem:
            report.error(path, problem)
            continue
        key = (folder, windows_key(last))
        if key in seen:
            report.error(path, 'Windows takes "%s" and "%s" for one name (they differ only in letter case or in dots '
                         "and blanks at the end): the installation would keep one of them"
                         % (seen[key].replace("/", "\\"), name.rstrip("/").replace("/", "\\")))
        else:
            seen[key] = name.rstrip("/")


def check_agreements(root, report):
    """agreement.txt, and each agreement.<code>.txt against its language's
    code page; a code that names no language of the setup is an error (the
    wizard would never show that file)."""
    path = os.path.join(root, AGREEMENT)
    if not os.path.isfile(path):
        report.error(path, "no agreement text: the wizard's agreement page would be empty")
    for name in sorted(os.listdir(root)):
        lower = name.lower()
        if lower == AGREEMENT or not (lower.startswith("agreement.") and lower.endswith(".txt")):
            continue
        if not os.path.isfile(os.path.join(root, name)):
            continue
        code = name[len("agreement."):-len(".txt")]
        if code not in AGREEMENT_CODE_PAGES:
            report.error(os.path.join(root, name), "no language of the setup has the code \"%s\" (the wizard shows "
                         "%s)" % (code, ", ".join(agreement_name(c) for c in AGREEMENT_CODE_PAGES)))
    for name, code_page in [(AGREEMENT, None)] + [(agreement_name(c), p) for c, p in AGREEMENT_CODE_PAGES.items()]:
        path = os.path.join(root, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                problem = agreement_problem(f.read(), name, code_page)
            if problem:
                report.error(path, problem)


def check_files(root, report):
    """Checks the folder; returns the product's version when it has one."""
    if not os.path.isfile(os.path.join(root, "setup.exe")):
        report.error(os.path.join(root, "setup.exe"), "no setup program")
    check_agreements(root, report)
    product = os.path.join(root, "Pictavo6.exe")
    version = None
    if not os.path.isfile(product):
        report.error(product, "no product executable: the setup refuses the package as damaged")
    else:
        version = fixed_version(product)
        if version is None:
            report.error(product, "no version resource: the setup refuses the package as damaged")
        elif version[0] == 0:
            report.error(product, "version %d.%d.%d.%d: a major version of 0 makes the setup refuse the package "
                         "as damaged" % version)
    check_manifest(root, report)
    check_names(archive_entries(root), report)
    return version


def write_icon(exe, out):
    """Writes the first icon group of an executable as an .ico file, with
    wrestool (icoutils); False when it has none."""
    listing = subprocess.run(["wrestool", "--list", "--type=14", exe], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    groups = listing.stdout.splitlines()
    if listing.returncode != 0 or not groups:
        return False
    # The first line names the first group: "--type=14 --name=128
    # --language=1033 [type=group_icon ...]", a string name in quotes.
    which = [a for a in shlex.split(groups[0]) if a.startswith(("--name=", "--language="))]
    with open(out, "wb") as f:
        extracted = subprocess.run(["wrestool", "--extract", "--type=14", *which, exe], stdout=f,
                                   stderr=subprocess.DEVNULL)
    return extracted.returncode == 0 and os.path.getsize(out) > 0


def sign(path, args, what):
    """Signs a file in place with osslsigncode (Authenticode, SHA-256)."""
    signed = path + ".signed"
    cmd = ["osslsigncode", "sign", "-certs", args.sign_cert, "-key", args.sign_key, "-h", "sha256",
           "-n", "Pictavo 6 Setup", "-i", "http://www.quorvane.com"]
    if args.sign_pass_file:
        cmd += ["-readpass", args.sign_pass_file]
    if args.timestamp:
        cmd += ["-ts", args.timestamp]
    cmd += ["-in", path, "-out", signed]
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(result.stdout, end="", file=sys.stderr)
        raise SystemExit("package: signing %s failed" % what)
    os.replace(signed, path)
    print("package: signed %s" % what)


def link_or_copy(src, dst):
    try:
        os.link(src, dst)
    except OSError:
        shutil.copy2(src, dst)


# The package's program (sfx/sfx.cpp), built for each package with its
# resources, by Debian's MinGW-w64 cross compilers against their zlib. It
# reads its archive with the setup's header of the ZIP format
# (src/install/ZipFormat.h, which takes nothing else of the setup).
TRIPLETS = {"x86": "i686-w64-mingw32", "amd64": "x86_64-w64-mingw32"}
SFX_SOURCE = os.path.join(HERE, "sfx", "sfx.cpp")
SFX_INCLUDE = os.path.normpath(os.path.join(HERE, "..", "..", "src"))
SFX_FLAGS = ["-std=c++17", "-O2", "-municode", "-mwindows", "-Wall", "-Wextra", "-Werror", "-fno-exceptions",
             "-fno-rtti", "-DUNICODE", "-D_UNICODE", "-DSTRICT", "-DWINVER=0x0601", "-D_WIN32_WINNT=0x0601",
             "-I", SFX_INCLUDE]
SFX_LIBS = ["-static", "-s", "-Wl,--dynamicbase", "-Wl,--nxcompat", "-lz", "-lshell32"]
# Windows Vista to 10 and later: the systems the package says it knows, so
# that Windows runs it without compatibility shims. DPI-aware: its one
# window, the message of a failed package, is drawn sharp.
SUPPORTED_OS = ("e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a")
# What the package asks Windows for when it starts (its manifest, and its
# winget manifest's elevation).
EXECUTION_LEVEL = "requireAdministrator"
MANIFEST_XML = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security><requestedPrivileges>
      <requestedExecutionLevel level="%(level)s" uiAccess="false"/>
    </requestedPrivileges></security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>
%(supported)s
  </application></compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>
    <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
  </windowsSettings></application>
</assembly>
"""
RESOURCES = """#include <winver.h>
%(icon)s
1 24 "manifest.xml"
1 VERSIONINFO
FILEVERSION %(commas)s
PRODUCTVERSION %(commas)s
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "ProductName", "Pictavo 6"
      VALUE "CompanyName", "Quorvane Technology LLC"
      VALUE "FileDescription", "Pictavo 6 Setup"
      VALUE "FileVersion", "%(dots)s"
      VALUE "ProductVersion", "%(dots)s"
      VALUE "LegalCopyright", "Copyright Quorvane Technology LLC"
      VALUE "OriginalFilename", "Pictavo6Setup.exe"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
"""


def sfx_tools(target):
    """The compiler and resource compiler for the target; SystemExit naming
    what is missing."""
    triplet = TRIPLETS[target]
    tools = [triplet + "-g++-posix", triplet + "-windres"]
    for tool in tools:
        if not shutil.which(tool):
            raise SystemExit("package: %s is missing; scripts/bootstrap.sh installs it" % tool)
    if not os.path.isfile("/usr/%s/include/zlib.h" % triplet):
        raise SystemExit("package: zlib for %s (libz-mingw-w64-dev) is missing; scripts/bootstrap.sh installs it"
                         % triplet)
    return tools


# The environment variable in which the package names its archive to the
# setup; a setup.exe that does not hold the name reads its folder alone.
ARCHIVE_ENV_VAR = b"sfxarchive"


def setup_reads_archive(setup):
    """Whether the setup program reads the files that the package does not
    unpack from its archive (every setup since it names the variable)."""
    with open(setup, "rb") as f:
        return ARCHIVE_ENV_VAR + b"\0" in f.read()


def build_sfx(work, target, version, icon, out, unpack_all=False):
    """Compiles the package's program with its icon, version and manifest;
    with unpack_all, one that unpacks the whole archive (for a setup that
    reads its folder alone)."""
    compiler, windres = sfx_tools(target)
    with open(os.path.join(work, "manifest.xml"), "w") as f:
        f.write(MANIFEST_XML % {"level": EXECUTION_LEVEL,
                                "supported": "\n".join('    <supportedOS Id="{%s}"/>' % g for g in SUPPORTED_OS)})
    with open(os.path.join(work, "sfx.rc"), "w") as f:
        f.write(RESOURCES % {"icon": '1 ICON "%s"' % os.path.basename(icon) if icon else "",
                             "commas": "%d,%d,%d,%d" % version, "dots": "%d.%d.%d.%d" % version})
    for cmd in ([windres, "-O", "coff", "-i", "sfx.rc", "-o", "sfx-res.o"],
                [compiler, *SFX_FLAGS, *(["-DSFX_UNPACK_ALL"] if unpack_all else []), SFX_SOURCE, "sfx-res.o",
                 "-o", out, *SFX_LIBS]):
        result = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            print(result.stdout, end="", file=sys.stderr)
            raise SystemExit("package: building the package's program failed; no package written")


# A file is stored when deflating saves less than this share of it:
# pictures and other compressed data, which unpack fastest stored.
DEFLATE_GAIN = 0.02
# Windows' file times count 100 ns from 1601, Unix's from 1970.
FILETIME_1970 = 116444736000000000


def ntfs_times(st):
    """The NTFS extra field of a ZIP entry: last-write, last-access and
    creation time, exact and in UTC, which the package sets on the file."""
    written = st.st_mtime_ns // 100 + FILETIME_1970
    accessed = st.st_atime_ns // 100 + FILETIME_1970
    return struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 0x0001, 24, written, accessed, written)


# package.py's own extra field of a deflated file: the CRC-32 of its packed
# bytes, by which the package checks the download before the setup starts
# without inflating it (the setup checks the content's CRC as it inflates).
PACKED_CRC_EXTRA = 0x7050


# The archive's records (PKWARE's APPNOTE): a local header before each
# entry's data, a central directory entry for each, and the end record.
# Values beyond their fields (a file of 4 GiB or more, 65,535 entries or
# more) take the ZIP64 forms: an extra field (tag 0x0001) with the 64-bit
# values whose 32-bit fields hold 0xFFFFFFFF, and a ZIP64 end record with
# its locator before the end record. Values that fit are written plain,
# so that a package that needs no ZIP64 is written as it always was.
LOCAL_HEADER = struct.Struct("<IHHHHHIIIHH")
CENTRAL_ENTRY = struct.Struct("<IHHHHHHIIIHHHHHII")
END_RECORD = struct.Struct("<IHHHHIIH")
ZIP64_END_RECORD = struct.Struct("<IQHHIIQQQQ")
ZIP64_LOCATOR = struct.Struct("<IIQI")
LOCAL_SIGNATURE, CENTRAL_SIGNATURE, END_SIGNATURE = 0x04034B50, 0x02014B50, 0x06054B50
ZIP64_END_SIGNATURE, ZIP64_LOCATOR_SIGNATURE = 0x06064B50, 0x07064B50
ZIP64_EXTRA = 0x0001
STORED, DEFLATED = 0, 8
# The largest value of a 16-bit and a 32-bit field, which stands for "in
# the ZIP64 record" there.
MAX16, MAX32 = 0xFFFF, 0xFFFFFFFF
# The version of the format an entry needs (2.0: deflate and folders; 4.5:
# ZIP64), and the system it was made on (Unix).
NEEDED, NEEDED_ZIP64 = 20, 45
MADE_ON_UNIX = 3 << 8
# General purpose flag: the name is UTF-8.
UTF8_NAME = 0x0800
# External attributes: a folder has the system's directory attribute; a
# file read and write permission for its owner, as Unix permissions (the
# setup gives every file attributes of its own).
FOLDER_ATTRIBUTES = 0x10
FILE_ATTRIBUTES = 0o600 << 16
# Files are read, packed and written in pieces of this size: memory does
# not grow with their sizes.
PIECE = 1 << 20

# A signed Windows program records where its signature lies (after the
# archive) as a 32-bit offset: the download file stays under 4 GiB, and
# this much of that is left for the signature.
SIGNATURE_ROOM = 1 << 20
MAX_DOWNLOAD = (1 << 32) - SIGNATURE_ROOM
TOO_LARGE = ("too large for one download file: it would pass {:,} bytes, and a signed Windows program stays "
             "under 4 GB (its signature's place is a 32-bit offset); ship this package as a folder, from which "
             "the setup installs files of any size".format(MAX_DOWNLOAD))


class PackError(Exception):
    """A file that cannot be packed: its path and why."""

    def __init__(self, path, text):
        super().__init__(text)
        self.path = path
        self.text = text


class TooLarge(Exception):
    """The download file would pass MAX_DOWNLOAD."""


def dos_time(st):
    """The entry's DOS date and time: local, in steps of two seconds, from
    1980 to 2107 (the NTFS extra field has the exact time)."""
    t = time.localtime(max(st.st_mtime, 315532800))[:6]
    if t[0] < 1980:
        t = (1980, 1, 1, 0, 0, 0)
    elif t[0] > 2107:
        t = (2107, 12, 31, 23, 59, 58)
    return (t[0] - 1980) << 9 | t[1] << 5 | t[2], t[3] << 11 | t[4] << 5 | t[5] // 2


class ArchiveWriter:
    """Writes a ZIP archive into an open file after what it holds (the
    package's program), its offsets counted from the archive's own start.
    Files are streamed; the file may not grow beyond limit bytes (TooLarge).
    With zip64, every value that may take the ZIP64 form takes it (tests
    use it to run the readers' ZIP64 road on a small package)."""

    def __init__(self, out, limit, zip64=False):
        self.out = out
        self.base = out.tell()
        self.at = self.base
        self.limit = limit
        self.zip64 = zip64
        self.directory = bytearray()
        self.count = 0

    def _write(self, data):
        if self.at + len(data) > self.limit:
            raise TooLarge()
        self.out.write(data)
        self.at += len(data)

    def _rewind(self, to):
        self.out.seek(to)
        self.out.truncate()
        self.at = to

    @staticmethod
    def _name(name):
        try:
            return name.encode("ascii"), 0
        except UnicodeEncodeError:
            return name.encode("utf-8"), UTF8_NAME

    def _local_header(self, name, flags, method, dos, crc, packed, size, extra):
        """A local header. Its ZIP64 form holds both sizes, and depends on
        the file's size alone (the packed size of a deflated file is
        smaller), so that a header written before the data and the one
        written over it after have one length."""
        if self.zip64 or size >= MAX32:
            extra = struct.pack("<HHQQ", ZIP64_EXTRA, 16, size, packed) + extra
            needed, packed, size = NEEDED_ZIP64, MAX32, MAX32
        else:
            needed = NEEDED
        return LOCAL_HEADER.pack(LOCAL_SIGNATURE, needed, flags, method, dos[1], dos[0], crc, packed, size,
                                 len(name), len(extra)) + name + extra

    def _add_to_directory(self, name, flags, method, dos, crc, packed, size, offset, attributes, extra):
        large = [v for v in (size, packed, offset) if self.zip64 or v >= MAX32]
        fields = [MAX32 if self.zip64 or v >= MAX32 else v for v in (size, packed, offset)]
        needed = NEEDED
        if large:
            extra = struct.pack("<HH%dQ" % len(large), ZIP64_EXTRA, 8 * len(large), *large) + extra
            needed = NEEDED_ZIP64
        self.directory += CENTRAL_ENTRY.pack(CENTRAL_SIGNATURE, MADE_ON_UNIX | needed, needed, flags, method,
                                             dos[1], dos[0], crc, fields[1], fields[0], len(name), len(extra), 0,
                                             0, 0, attributes, fields[2]) + name + extra
        self.count += 1

    def add_folder(self, name, st):
        encoded, flags = self._name(name)
        offset = self.at - self.base
        dos, extra = dos_time(st), ntfs_times(st)
        self._write(self._local_header(encoded, flags, STORED, dos, 0, 0, 0, extra))
        self._add_to_directory(encoded, flags, STORED, dos, 0, 0, 0, offset, FOLDER_ATTRIBUTES, extra)

    def add_file(self, name, path, st):
        """Adds the file deflated (at the best level) or, where that saves
        less than DEFLATE_GAIN, stored. True when it was stored."""
        encoded, flags = self._name(name)
        header_at = self.at
        offset = header_at - self.base
        dos, times = dos_time(st), ntfs_times(st)
        size = st.st_size
        with open(path, "rb") as f:
            crc = 0
            if size:
                crc, packed, packed_sum, whole = self._deflate(f, path, encoded, flags, dos, times, size)
                if packed <= size * (1 - DEFLATE_GAIN):
                    if not whole:
                        raise TooLarge()
                    extra = times + struct.pack("<HHI", PACKED_CRC_EXTRA, 4, packed_sum)
                    self.out.seek(header_at)
                    self.out.write(self._local_header(encoded, flags, DEFLATED, dos, crc, packed, size, extra))
                    self.out.seek(self.at)
                    self._add_to_directory(encoded, flags, DEFLATED, dos, crc, packed, size, offset, FILE_ATTRIBUTES,
                                           extra)
                    return False
                # Stored after all: the packed bytes go.
                self._rewind(header_at)
                f.seek(0)
            self._write(self._local_header(encoded, flags, STORED, dos, crc, size, size, times))
            check = read = 0
            for data in iter(lambda: f.read(PIECE), b""):
                check = zlib.crc32(data, check)
                read += len(data)
                self._write(data)
            if read != size or check != crc:
                raise PackError(path, "changed while it was packed")
        self._add_to_directory(encoded, flags, STORED, dos, crc, size, size, offset, FILE_ATTRIBUTES, times)
        return True

    def _deflate(self, f, path, name, flags, dos, times, size):
        """Deflates the file straight into the archive after a header whose
        CRCs and packed size are to be written over it. Returns the CRC-32
        of the data, the packed size, the CRC-32 of the packed bytes and
        whether they were all written: where the file's stored form would
        still fit below the limit and the deflated one does not, the rest
        is only counted, as the choice between them needs its size."""
        header_at = self.at
        self._write(self._local_header(name, flags, DEFLATED, dos, 0, 0, size,
                                       times + struct.pack("<HHI", PACKED_CRC_EXTRA, 4, 0)))
        stored_fits = header_at + len(self._local_header(name, flags, STORED, dos, 0, 0, size, times)) + size \
            <= self.limit
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        crc = packed = packed_sum = read = 0
        whole = True
        while True:
            data = f.read(PIECE)
            piece = packer.compress(data) if data else packer.flush()
            crc = zlib.crc32(data, crc)
            read += len(data)
            packed += len(piece)
            packed_sum = zlib.crc32(piece, packed_sum)
            if whole and self.at + len(piece) > self.limit:
                if not stored_fits:
                    raise TooLarge()
                whole = False
            if whole:
                self._write(piece)
            if not data:
                break
        if read != size:
            raise PackError(path, "changed while it was packed")
        return crc, packed, packed_sum, whole

    def finish(self):
        """The central directory and the end records."""
        offset, size, count = self.at - self.base, len(self.directory), self.count
        self._write(bytes(self.directory))
        if self.zip64 or count >= MAX16 or size >= MAX32 or offset >= MAX32:
            record = self.at - self.base
            self._write(ZIP64_END_RECORD.pack(ZIP64_END_SIGNATURE, ZIP64_END_RECORD.size - 12,
                                              MADE_ON_UNIX | NEEDED_ZIP64, NEEDED_ZIP64, 0, 0, count, count, size,
                                              offset))
            self._write(ZIP64_LOCATOR.pack(ZIP64_LOCATOR_SIGNATURE, 0, record, 1))
        count = MAX16 if self.zip64 or count >= MAX16 else count
        size = MAX32 if self.zip64 or size >= MAX32 else size
        offset = MAX32 if self.zip64 or offset >= MAX32 else offset
        self._write(END_RECORD.pack(END_SIGNATURE, 0, 0, count, count, size, offset, 0))


def archive_entries(root):
    """(name in the archive, path) of every folder and file below root: a
    folder's name ends with a slash and comes before what it holds; names
    in order."""
    entries = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        if rel != ".":
            entries.append((rel.replace(os.sep, "/") + "/", folder))
        entries += [((os.path.join(rel, n) if rel != "." else n).replace(os.sep, "/"), os.path.join(folder, n))
                    for n in sorted(names)]
    return entries


def write_archive(root, out, limit, zip64=False):
    """Appends the package folder to the open file as a ZIP archive: the
    folders, and each file on its own, so that every file unpacks on its
    own. Returns (files, stored files); TooLarge when the file would pass
    limit bytes, PackError for a file that cannot be packed."""
    writer = ArchiveWriter(out, limit, zip64)
    files = stored = 0
    for name, path in archive_entries(root):
        st = os.stat(path)
        if name.endswith("/"):
            writer.add_folder(name, st)
            continue
        files += 1
        stored += writer.add_file(name, path, st)
    writer.finish()
    return files, stored


# An address that winget takes as an installer's (its manifest's pattern
# and length).
URL = re.compile(r"^[Hh][Tt][Tt][Pp][Ss]?://.+$")
URL_LENGTH = 2048


def main():
    parser = argparse.ArgumentParser(description="Builds the release package of Pictavo 6.")
    parser.add_argument("package_dir")
    parser.add_argument("output")
    parser.add_argument("--sign-cert")
    parser.add_argument("--sign-key")
    parser.add_argument("--sign-pass-file")
    parser.add_argument("--timestamp")
    parser.add_argument("--target", choices=("x86", "amd64"), default="x86")
    parser.add_argument("--unchecked", action="store_true")
    parser.add_argument("--zip64", action="store_true")
    parser.add_argument("--installer-url")
    args = parser.parse_args()
    if args.installer_url is not None and (not URL.match(args.installer_url) or len(args.installer_url) > URL_LENGTH):
        parser.error("--installer-url needs an http or https address of at most 2,048 characters")
    if bool(args.sign_cert) != bool(args.sign_key):
        parser.error("signing needs both --sign-cert and --sign-key")
    if args.sign_cert and not shutil.which("osslsigncode"):
        parser.error("osslsigncode is missing; scripts/bootstrap.sh installs it")
    if not shutil.which("wrestool"):
        parser.error("wrestool (icoutils) is missing; scripts/bootstrap.sh installs it")
    sfx_tools(args.target)

    root = os.path.abspath(args.package_dir)
    output = os.path.abspath(args.output)
    report = Report(quiet=args.unchecked)
    if not os.path.isdir(root):
        report.error(root, "no such package folder")
        return 1
    version = check_files(root, report)
    if report.errors and not args.unchecked:
        print("package: %d error(s); no package written" % report.errors, file=sys.stderr)
        return 1
    version = version or (0, 0, 0, 0)

    os.makedirs(os.path.dirname(output), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="package-", dir=os.path.dirname(output)) as work:
        packed = root
        if args.sign_cert:
            # A copy of the folder whose setup.exe gets signed: the package
            # folder itself stays as it is.
            packed = os.path.join(work, "folder")
            shutil.copytree(root, packed, copy_function=link_or_copy)
            setup = os.path.join(packed, "setup.exe")
            shutil.copyfile(os.path.join(root, "setup.exe"), setup + ".copy")
            os.replace(setup + ".copy", setup)
            sign(setup, args, "setup.exe")
        icon = os.path.join(work, "setup.ico")
        if not write_icon(os.path.join(root, "setup.exe"), icon):
            icon = None
            print("package: setup.exe has no icon; the package has none either", file=sys.stderr)
        built = os.path.join(work, "package.exe")
        unpack_all = not setup_reads_archive(os.path.join(packed, "setup.exe"))
        if unpack_all:
            print("package: setup.exe does not read the package's archive (an older setup): the package unpacks "
                  "every file")
        build_sfx(work, args.target, version, icon, built, unpack_all)
        # The archive follows the program's image; the program finds it by
        # its end record.
        try:
            with open(built, "r+b") as out:
                out.seek(0, os.SEEK_END)
                files, stored = write_archive(packed, out, MAX_DOWNLOAD, args.zip64)
        except TooLarge:
            print("%s: error: %s" % (root, TOO_LARGE), file=sys.stderr)
            print("package: no package written", file=sys.stderr)
            return 1
        except PackError as e:
            print("%s: error: %s" % (e.path, e.text), file=sys.stderr)
            print("package: no package written", file=sys.stderr)
            return 1
        if args.sign_cert:
            sign(built, args, "the package")
            if os.path.getsize(built) >= 1 << 32:
                print("%s: error: %s" % (root, TOO_LARGE), file=sys.stderr)
                print("package: no package written", file=sys.stderr)
                return 1
        else:
            print("package: not signed (no certificate and key given)")
        os.replace(built, output)
    print("package: %s (version %d.%d.%d.%d, %s; %d files, %d of them stored as they are)" % (
        output, *version, args.target, files, stored))
    try:
        folder = winget_manifest.write_manifest(output, version, args.installer_url, EXECUTION_LEVEL)
    except (ValueError, OSError) as e:
        # A manifest that cannot be written: the package stands, without
        # one; an earlier one would name another file.
        shutil.rmtree(winget_manifest.manifest_folder(output), ignore_errors=True)
        print("package: warning: no winget manifest: %s" % e, file=sys.stderr)
        return 0
    print("package: winget manifest in %s" % folder)
    if not args.installer_url:
        print("package: the winget manifest's InstallerUrl is a placeholder (no --installer-url given)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
