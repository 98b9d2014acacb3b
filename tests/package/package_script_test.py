#!/usr/bin/python3
"""Tests of scripts/package/package.py on the build host: the checks of the
package folder, what the built package carries, and signing.

    package_script_test.py SCRIPT SETUP_EXE PRODUCT PRODUCT_NOVER DEMO_DIR [unittest args]

SETUP_EXE is a setup.exe with the program's icon, PRODUCT a Pictavo6.exe
with a version resource, PRODUCT_NOVER one without, DEMO_DIR the demo
package's own files (scripts/demo/package). CTest runs the classes in groups
(tests/package/CMakeLists.txt): a new class joins a group there."""
import functools
import importlib.util
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

import pefile

SCRIPT, SETUP_EXE, PRODUCT, PRODUCT_NOVER, DEMO_DIR = sys.argv[1:6]
del sys.argv[1:6]

DEMO_MANIFEST = [
    "[Pictavo 6 demo package]",
    "File Copy: Pictavo6.exe",
    "Make Dir: Samples",
    "File Copy: Pictavo6Man.chm",
    "File Copy: readme.txt",
    "File Copy: HomePage.url",
    "File Copy: Samples\\*.txt",
    "File Copy: setup.exe > PtvUnInst.exe",
]


# An agreement with letters beyond ASCII that code page 1252 has.
AGREEMENT = "Licence: the café's résumé of the terms, © Quorvane.\r\n"
# Agreements in languages of double-byte code pages.
JAPANESE = "使用許諾契約書: Pictavo 6 を使用する前にお読みください。\r\n"
KOREAN = "사용권 계약: Pictavo 6을 사용하기 전에 읽어 주십시오.\r\n"
CHINESE = "许可协议：使用 Pictavo 6 之前请阅读。\r\n"


def resource_tree(exe, kind):
    """{(name id, language): bytes} of one resource type of an executable."""
    pe = pefile.PE(exe)
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != kind:
            continue
        for name in t.directory.entries:
            for lang in name.directory.entries:
                out[(name.id, lang.id)] = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
    return out


# Windows' file times count 100 ns from 1601, Unix's from 1970.
FILETIME_1970 = 116444736000000000


def ntfs_written(info):
    """The last-write time of a ZIP entry's NTFS extra field, or None."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        if tag == 0x000A and size >= 32 and struct.unpack_from("<HH", extra, 8) == (1, 24):
            return struct.unpack_from("<Q", extra, 12)[0]
        extra = extra[4 + size:]
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def load_script():
    """The builder's own module, loaded from its file as the tests run it."""
    found = importlib.util.spec_from_file_location("package_under_test", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def reference_archive(root):
    """The package folder as the builder wrote it with Python's zipfile
    before its archive could take the ZIP64 forms, at the file's end: a
    package that needs no ZIP64 must stay byte for byte as it was."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", allowZip64=False) as archive:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            rel = os.path.relpath(folder, root)
            items = [] if rel == "." else [(rel.replace(os.sep, "/") + "/", folder)]
            items += [((n if rel == "." else os.path.join(rel, n)).replace(os.sep, "/"), os.path.join(folder, n))
                      for n in sorted(names)]
            for name, path in items:
                st = os.stat(path)
                info = zipfile.ZipInfo(name, time.localtime(max(st.st_mtime, 315532800))[:6])
                written = st.st_mtime_ns // 100 + FILETIME_1970
                info.extra = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, written,
                                         st.st_atime_ns // 100 + FILETIME_1970, written)
                if name.endswith("/"):
                    info.external_attr = 0x10
                    archive.writestr(info, b"")
                    continue
                data = read(path)
                packer = zlib.compressobj(9, zlib.DEFLATED, -15)
                packed = packer.compress(data) + packer.flush()
                if len(packed) <= len(data) * 0.98:
                    info.extra += struct.pack("<HHI", 0x7050, 4, zlib.crc32(packed))
                    archive.writestr(info, data, zipfile.ZIP_DEFLATED, 9)
                else:
                    archive.writestr(info, data, zipfile.ZIP_STORED)
    return out.getvalue()


def has_signature(exe):
    pe = pefile.PE(exe, fast_load=True)
    return pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].Size != 0


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="package-test-")
        self.addCleanup(self.tmp.cleanup)
        self.folder = os.path.join(self.tmp.name, "package folder")
        self.out_dir = os.path.join(self.tmp.name, "out")
        os.makedirs(self.out_dir)
        self.output = os.path.join(self.out_dir, "Pictavo6Setup.exe")
        shutil.copytree(DEMO_DIR, self.folder)
        shutil.copy(SETUP_EXE, os.path.join(self.folder, "setup.exe"))
        shutil.copy(PRODUCT, os.path.join(self.folder, "Pictavo6.exe"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_manifest(self, lines):
        with open(self.path("PtvUnInst.log"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))

    def build(self, *options):
        return subprocess.run([SCRIPT, *options, self.folder, self.output],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class Checks(PackageTest):
    """Each bad folder gives its error, naming the file (and the manifest's
    line), and nothing is written."""

    def remove(self, name):
        return lambda: os.remove(self.path(name))

    def manifest_with(self, *extra):
        return lambda: self.write_manifest(DEMO_MANIFEST + list(extra))

    def manifest_bytes(self, data):
        def write():
            with open(self.path("PtvUnInst.log"), "wb") as f:
                f.write(data)
        return write

    def agreement(self, data, name="agreement.txt"):
        def write():
            with open(self.path(name), "wb") as f:
                f.write(data)
        return write

    def test_bad_folders(self):
        manifest = "PtvUnInst.log"
        cases = [
            ("no manifest", self.remove("PtvUnInst.log"), manifest, None, "no manifest"),
            ("no setup program", self.remove("setup.exe"), "setup.exe", None, "no setup program"),
            ("no agreement", self.remove("agreement.txt"), "agreement.txt", None, "no agreement text"),
            ("no product", self.remove("Pictavo6.exe"), "Pictavo6.exe", None, "no product executable"),
            ("product without version",
             lambda: shutil.copy(PRODUCT_NOVER, self.path("Pictavo6.exe")),
             "Pictavo6.exe", None, "no version resource"),
            ("pattern finds nothing", self.manifest_with("File Copy: Plugins\\*.dll"), manifest, 9,
             '"File Copy: Plugins\\*.dll" finds no file in the package folder'),
            ("source of a renaming copy missing", self.manifest_with("File Copy: tool.exe > Tool6.exe"),
             manifest, 9, '"File Copy: tool.exe > Tool6.exe" finds no file'),
            ("64-bit record finds nothing", self.manifest_with("File Copy x64: Pictavo6x64.exe"), manifest, 9,
             '"File Copy x64: Pictavo6x64.exe" finds no file'),
            # A folder is no file, though the system's search finds it.
            ("pattern finds only a folder", self.manifest_with("File Copy: Sam*"), manifest, 9,
             '"File Copy: Sam*" finds no file'),
            # The setup refuses these manifests as damaged, in the same
            # words: no product or no uninstaller in the install folder
            # itself (a subfolder is not it), or a binary file.
            ("manifest without the product",
             lambda: self.write_manifest([l for l in DEMO_MANIFEST if l != "File Copy: Pictavo6.exe"]), manifest,
             None, "no copy record places Pictavo6.exe in the install folder: the setup refuses the package as "
             "damaged"),
            ("uninstaller only in a subfolder",
             lambda: self.write_manifest(DEMO_MANIFEST[:-1] + ["File Copy: setup.exe > Samples\\PtvUnInst.exe"]),
             manifest, None, "no copy record places PtvUnInst.exe in the install folder"),
            ("manifest with a NUL byte", self.manifest_bytes(b"File Copy: Pictavo6.exe\r\n\x00\x13garbage"),
             manifest, None, "a NUL byte at offset 25: not a manifest (a damaged or binary file)"),
            # The setup shows the agreement as ANSI text and stops at the
            # first NUL: what a text editor saves as "Unicode" or "UTF-8".
            ("UTF-16 agreement", self.agreement(AGREEMENT.encode("utf-16")), "agreement.txt", None,
             "UTF-16 text (byte-order mark FF FE)"),
            ("UTF-16 big-endian agreement", self.agreement(b"\xfe\xff" + AGREEMENT.encode("utf-16-be")),
             "agreement.txt", None, "UTF-16 text (byte-order mark FE FF)"),
            ("UTF-16 agreement without a byte-order mark", self.agreement(AGREEMENT.encode("utf-16-le")),
             "agreement.txt", None, "a NUL byte at offset 1 (UTF-16 text?): the setup shows the agreement only up "
             "to it; convert it to ANSI text, e.g. iconv -f UTF-16LE -t CP1252"),
            ("UTF-8 agreement beyond ASCII", self.agreement(AGREEMENT.encode("utf-8")), "agreement.txt", None,
             "UTF-8 text with letters beyond ASCII: the setup shows them as garbage; convert it to ANSI text, "
             "e.g. iconv -f UTF-8 -t CP1252"),
            ("UTF-8 agreement with a byte-order mark", self.agreement(b"\xef\xbb\xbfPlain terms.\r\n"),
             "agreement.txt", None, "UTF-8 text with a byte-order mark"),
            # An agreement of one language is shown only on systems of that
            # language's code page: its bytes must be text of that one.
            ("Japanese agreement in UTF-8", self.agreement(JAPANESE.encode("utf-8"), "agreement.ja.txt"),
             "agreement.ja.txt", None, "UTF-8 text with letters beyond ASCII: the setup shows them as garbage; "
             "convert it to ANSI text, e.g. iconv -f UTF-8 -t CP932 agreement.ja.txt > agreement.ja-ansi.txt"),
            ("Japanese agreement in code page 1252", self.agreement(AGREEMENT.encode("cp1252"), "agreement.ja.txt"),
             "agreement.ja.txt", None, "bytes at offset 16 that are no text of code page 932"),
            ("Korean agreement in UTF-16", self.agreement(KOREAN.encode("utf-16"), "agreement.ko.txt"),
             "agreement.ko.txt", None, "UTF-16 text (byte-order mark FF FE): the setup shows it as garbage and "
             "stops at its first NUL byte; convert it to ANSI text, e.g. iconv -f UTF-16 -t CP949"),
            ("German agreement in UTF-8", self.agreement("Lizenz: für Sie.\r\n".encode("utf-8"),
                                                               "agreement.de.txt"),
             "agreement.de.txt", None, "UTF-8 text with letters beyond ASCII: the setup shows them as garbage; "
             "convert it to ANSI text, e.g. iconv -f UTF-8 -t CP1252 agreement.de.txt > agreement.de-ansi.txt"),
            ("an agreement of no language of the setup", self.agreement(b"Terms.\r\n", "agreement.jp.txt"),
             "agreement.jp.txt", None, 'no language of the setup has the code "jp" (the wizard shows '
             "agreement.en.txt, agreement.de.txt, agreement.fr.txt, agreement.es.txt, agreement.ja.txt, "
             "agreement.zh-CN.txt, agreement.ko.txt)"),
        ]
        for name, spoil, bad_file, line, message in cases:
            with self.subTest(name):
                self.setUp()
                spoil()
                result = self.build()
                self.assertEqual(1, result.returncode, result.stderr)
                where = self.path(bad_file) + ("" if line is None else ":%d" % line)
                self.assertIn("%s: error: %s" % (where, message), result.stderr)
                self.assertIn("no package written", result.stderr)
                self.assertEqual([], os.listdir(self.out_dir), "nothing may be written")

    def test_ansi_agreements_are_accepted(self):
        # Letters beyond ASCII in the Windows code page (0xE9 for "é" in
        # 1252) are what the setup shows right; so is plain ASCII.
        for name, data in (("code page 1252", AGREEMENT.encode("cp1252")),
                           ("ASCII", b"Terms of use.\r\nAccept them to install.\r\n")):
            with self.subTest(name):
                with open(self.path("agreement.txt"), "wb") as f:
                    f.write(data)
                result = self.build()
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertNotIn("agreement.txt", result.stderr)
                self.assertTrue(os.path.isfile(self.output))
                os.remove(self.output)

    def test_agreements_of_the_languages_in_their_code_pages_are_accepted(self):
        files = {"agreement.ja.txt": JAPANESE.encode("cp932"), "agreement.ko.txt": KOREAN.encode("cp949"),
                 "agreement.zh-CN.txt": CHINESE.encode("cp936"), "agreement.de.txt": AGREEMENT.encode("cp1252"),
                 "agreement.en.txt": b"Terms of use.\r\n"}
        for name, data in files.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertNotIn("agreement", result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            self.assertLessEqual(set(files), set(archive.namelist()), "the package carries them all")

    def test_every_error_is_reported_in_one_run(self):
        os.remove(self.path("agreement.txt"))
        self.write_manifest(DEMO_MANIFEST + ["File Copy: one.dll", "File Copy ind: two.dll"])
        result = self.build()
        self.assertEqual(1, result.returncode)
        self.assertIn("agreement.txt: error:", result.stderr)
        self.assertIn("PtvUnInst.log:9: error:", result.stderr)
        self.assertIn("PtvUnInst.log:10: error:", result.stderr)
        self.assertIn("3 error(s)", result.stderr)

    def test_names_match_as_on_windows(self):
        # Letter case does not matter, blanks around ">" do not, the
        # setup's "*.*" is every file, and lines that are no records and a
        # "File Del: " record for a file that is not there are fine.
        self.write_manifest(DEMO_MANIFEST + [
            "File Copy: README.TXT",
            "File Copy: samples\\*.*",
            "File Copy: Pictavo6.exe   >   Pictavo6 Backup.exe",
            "File Del: old.dll",
            "file copy: not a record.dll",
        ])
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertNotIn("warning", result.stderr)
        self.assertTrue(os.path.isfile(self.output))

    def test_names_that_windows_takes_as_one_or_gives_to_devices_are_refused(self):
        # Each case: the files added (slashes), the file or folder that the
        # error names, and what it says.
        one = ('Windows takes "%s" and "%s" for one name (they differ only in letter case or in dots and blanks '
               "at the end): the installation would keep one of them")
        device = '"%s" is the name of a device on Windows (%s), in every folder: no file or folder can have it'
        cases = [
            ("letter case", ["Data/a.txt", "Data/A.TXT"], "Data/a.txt", one % ("Data\\A.TXT", "Data\\a.txt")),
            ("letter case beyond ASCII", ["Data/\u00c4rger.txt", "Data/\u00e4rger.txt"], "Data/\u00e4rger.txt",
             one % ("Data\\\u00c4rger.txt", "Data\\\u00e4rger.txt")),
            ("a dot at the end", ["readme.txt."], "readme.txt.", one % ("readme.txt", "readme.txt.")),
            ("blanks and dots at the end", ["Samples/sample.txt . "], "Samples/sample.txt . ",
             one % ("Samples\\sample.txt", "Samples\\sample.txt . ")),
            ("a file and a folder", ["samples"], "Samples", one % ("samples", "Samples")),
            ("a device", ["Data/nul.txt"], "Data/nul.txt", device % ("nul.txt", "NUL")),
            ("a device as a folder", ["com7/x.txt"], "com7", device % ("com7", "COM7")),
            ("a device with a superscript digit", ["Data/LPT\u00b9.log"], "Data/LPT\u00b9.log",
             device % ("LPT\u00b9.log", "LPT\u00b9")),
            ("a console device with blanks before its extension", ["Data/conout$  .txt"], "Data/conout$  .txt",
             device % ("conout$  .txt", "CONOUT$")),
            ("a character Windows does not allow", ["Data/a:b.txt"], "Data/a:b.txt",
             '"a:b.txt" holds ":", which Windows does not allow in a name'),
            ("nothing but dots", ["Data/..."], "Data/...",
             '"..." is nothing but dots and blanks, which Windows drops: no file or folder can have this name'),
        ]
        for name, files, bad, message in cases:
            with self.subTest(name):
                self.setUp()
                for rel in files:
                    os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
                    with open(self.path(rel), "w") as f:
                        f.write(rel)
                result = self.build()
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertIn("%s: error: %s\n" % (self.path(bad), message), result.stderr)
                self.assertIn("1 error(s); no package written", result.stderr)
                self.assertEqual([], os.listdir(self.out_dir), "nothing may be written")

    def test_names_that_windows_keeps_apart_are_accepted(self):
        # "\u00df" has no upper case of one letter; names that merely begin
        # like a device are ordinary; one name in two folders is two files.
        for rel in ("Data/stra\u00dfe.txt", "Data/STRASSE.TXT", "Data/COM10.txt", "Data/Console.txt",
                    "Data/nullify.txt", "Data/a.txt", "Other/A.TXT", "Data/LPT0.log", "Data/.hidden"):
            os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
            with open(self.path(rel), "w") as f:
                f.write(rel)
        package = load_script()
        report = package.Report(quiet=True)
        package.check_names(package.archive_entries(self.folder), report)
        self.assertEqual(0, report.errors)

    def test_folder_records_the_setup_cannot_carry_out_give_warnings(self):
        self.write_manifest([
            "Make Dir: Early",                 # fine: the install folder is made before the first record
            "File Copy: Pictavo6.exe",
            "Make Dir: Samples\\Deep",         # its parent comes later
            "Make Dir: Samples",
            "Make Dir: Samples\\Deeper",       # fine now
            "File Copy: readme.txt > Docs\\readme.txt",
            "File Copy: setup.exe > PtvUnInst.exe",
        ])
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        manifest = self.path("PtvUnInst.log")
        self.assertNotIn(manifest + ":1:", result.stderr)
        self.assertIn(manifest + ':3: warning: "Make Dir: Samples\\Deep": no earlier "Make Dir:" record creates '
                      'its parent folder "Samples"', result.stderr)
        self.assertNotIn(manifest + ":5:", result.stderr)
        self.assertIn(manifest + ':6: warning: "File Copy: readme.txt > Docs\\readme.txt" copies into '
                      'the folder "Docs"', result.stderr)
        self.assertTrue(os.path.isfile(self.output), "warnings leave the package built")


class RecordKinds(unittest.TestCase):
    """The checker and the setup read the manifest by the same rules."""

    def test_the_checker_knows_every_record_kind_and_what_the_setup_does_with_it(self):
        common = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "common")
        with open(os.path.join(common, "InstallNames.h"), encoding="utf-8") as f:
            prefixes = dict(re.findall(r'constexpr char (kRec\w+)\[\]\s*=\s*"([^"]*)";', f.read()))
        with open(os.path.join(common, "LogFormat.h"), encoding="utf-8") as f:
            header = f.read()
        table = header[header.index("kRecordKinds[] = {"):]
        table = table[:table.index("};")]
        rows = re.findall(r"\{\s*(kRec\w+)\s*,\s*InstallAction::(\w+)\s*,", table)
        self.assertEqual(sorted(prefixes), sorted(name for name, _ in rows), "one row for every record prefix")
        setup = {prefixes[name]: action for name, action in rows}

        self.assertEqual(setup, load_script().RECORD_KINDS)

    def test_the_checker_knows_the_setups_languages_and_their_code_pages(self):
        common = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "common")
        with open(os.path.join(common, "Language.cpp"), encoding="utf-8") as f:
            rows = re.findall(r'\{"[\w-]+", MAKELANGID\(\w+, \w+\), (\d+), "[^"]*", "([\w-]+)"\}', f.read())
        self.assertEqual(7, len(rows), rows)
        setup = {code: int(page) or None for page, code in rows}
        found = importlib.util.spec_from_file_location("package_under_test", SCRIPT)
        package = importlib.util.module_from_spec(found)
        found.loader.exec_module(package)
        self.assertEqual(setup, package.AGREEMENT_CODE_PAGES)


class BuiltPackage(PackageTest):
    def test_carries_the_products_version_the_programs_icon_and_asks_for_administrator_rights(self):
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("not signed", result.stdout)
        pe = pefile.PE(self.output)
        self.assertEqual(pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], pe.FILE_HEADER.Machine)
        self.assertEqual(pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], pe.OPTIONAL_HEADER.Subsystem)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((6 << 16 | 1, 2 << 16 | 0), (fixed.FileVersionMS, fixed.FileVersionLS))
        self.assertEqual((6 << 16 | 1, 2 << 16 | 0), (fixed.ProductVersionMS, fixed.ProductVersionLS))
        strings = {}
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                strings.update(table.entries)
        self.assertEqual(b"6.1.2.0", strings[b"ProductVersion"])
        self.assertEqual(b"Pictavo 6", strings[b"ProductName"])

        icon_images = sorted(resource_tree(SETUP_EXE, pefile.RESOURCE_TYPE["RT_ICON"]).values())
        self.assertTrue(icon_images, "the program must have an icon for this test")
        self.assertEqual(icon_images, sorted(resource_tree(self.output, pefile.RESOURCE_TYPE["RT_ICON"]).values()))

        manifest = b"".join(resource_tree(self.output, pefile.RESOURCE_TYPE["RT_MANIFEST"]).values())
        self.assertIn(b'level="requireAdministrator"', manifest)
        self.assertFalse(has_signature(self.output), "an unsigned build carries no signature")
        verify = subprocess.run(["osslsigncode", "verify", "-in", self.output],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertNotEqual(0, verify.returncode)

    def test_a_setup_that_reads_its_folder_alone_gets_a_package_that_unpacks_everything(self):
        # The package's program names its archive to the setup (the wide
        # string of the variable's name) unless the setup cannot read it: an
        # older setup.exe, here the product stand-in in its place.
        archive_var = "sfxarchive".encode("utf-16-le")
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertNotIn("unpacks every file", result.stdout)
        self.assertIn(archive_var, read(self.output))
        shutil.copy(PRODUCT, self.path("setup.exe"))
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("does not read the package's archive", result.stdout)
        self.assertNotIn(archive_var, read(self.output))

    def test_archive_holds_the_folder_with_file_times_and_stores_what_does_not_compress(self):
        # A picture (random bytes: nothing deflates them) is stored, text
        # is deflated; every file with its exact last-write time, which the
        # package sets on the unpacked file.
        with open(self.path("Samples/photo.jpg"), "wb") as f:
            f.write(os.urandom(200000))
        os.utime(self.path("readme.txt"), ns=(1700000000123456700, 1700000000123456700))
        os.makedirs(self.path("Empty"))
        result = self.build()
        self.assertEqual(0, result.returncode, result.stderr)

        expected = {}
        for folder, dirs, files in os.walk(self.folder):
            rel = os.path.relpath(folder, self.folder).replace(os.sep, "/")
            prefix = "" if rel == "." else rel + "/"
            expected.update({prefix + d + "/": None for d in dirs})
            expected.update({prefix + n: os.path.join(folder, n) for n in files})
        with zipfile.ZipFile(self.output) as archive:
            infos = {i.filename: i for i in archive.infolist()}
            self.assertEqual(sorted(expected), sorted(infos))
            for name, path in expected.items():
                with self.subTest(name):
                    if path is None:
                        continue
                    self.assertEqual(read(path), archive.read(name))
                    self.assertEqual(os.stat(path).st_mtime_ns // 100 + FILETIME_1970, ntfs_written(infos[name]))
        self.assertEqual(zipfile.ZIP_STORED, infos["Samples/photo.jpg"].compress_type)
        self.assertEqual(zipfile.ZIP_DEFLATED, infos["readme.txt"].compress_type)
        self.assertEqual(zipfile.ZIP_DEFLATED, infos["setup.exe"].compress_type)

    def test_amd64_target_is_a_64_bit_program(self):
        result = self.build("--target", "amd64")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], pefile.PE(self.output).FILE_HEADER.Machine)


class Archive(PackageTest):
    """The archive: as it was where it needs no ZIP64, in ZIP64 form where
    a value needs it (or the tests ask for it), within the size that a
    signed program can have. Written by the builder's own writer after a
    stand-in for the program (BuiltPackage has the whole build)."""

    PROGRAM = b"MZ the package's program"

    def write(self, root, limit=None, zip64=False):
        """The builder's archive of the folder after the stand-in program:
        the file's path and what write_archive returned."""
        package = load_script()
        path = os.path.join(self.out_dir, "package.bin")
        with open(path, "w+b") as out:
            out.write(self.PROGRAM)
            counts = package.write_archive(root, out, package.MAX_DOWNLOAD if limit is None else limit, zip64)
        return path, counts

    def add_files(self):
        """Beside the demo's files: names beyond ASCII, an empty file and
        folder, a picture that does not compress, text over several of the
        pieces that the builder reads, and a file that deflating shrinks
        by just under the share that makes it deflated."""
        os.makedirs(self.path("Donn\u00e9es/\u00dcbung"))
        os.makedirs(self.path("Empty"))
        texts = [b"picture", b"album", b"frame", b"\r\n", b"Pictavo", b"lens"]
        files = {
            "Donn\u00e9es/caf\u00e9.txt": "caf\u00e9 au lait\r\n".encode("utf-8") * 500,
            "Donn\u00e9es/\u00dcbung/empty.txt": b"",
            "Donn\u00e9es/photo.jpg": os.urandom(300000),
            "Donn\u00e9es/long.txt": b" ".join(texts[i * 7 % 6] + b"%d" % (i % 1000) for i in range(700000)),
            "Donn\u00e9es/almost.bin": os.urandom(100000) + bytes(1900),
        }
        for rel, data in files.items():
            with open(self.path(rel), "wb") as f:
                f.write(data)
        return files

    @staticmethod
    def access_times(root):
        return {os.path.join(d, n): os.stat(os.path.join(d, n)).st_atime_ns
                for d, dirs, names in os.walk(root) for n in dirs + names}

    def steady_access_times(self, root):
        """Access times that reading leaves as they are (relatime: one
        after the last change and recent), so that two readers see the
        same, which the archive records."""
        later = time.time_ns() + 3600 * 10**9
        for folder, dirs, names in os.walk(root):
            for n in dirs + names:
                os.utime(os.path.join(folder, n), ns=(later, os.stat(os.path.join(folder, n)).st_mtime_ns))
        return self.access_times(root)

    def test_a_package_that_needs_no_zip64_is_written_as_before(self):
        self.add_files()
        before = self.steady_access_times(self.folder)
        path, _ = self.write(self.folder)
        self.assertEqual(before, self.access_times(self.folder),
                         "the file system changed access times as the files were read")
        expected = reference_archive(self.folder)
        self.assertTrue(read(path)[len(self.PROGRAM):] == expected, "the archive as it was written before")

    def test_zip64_forms_hold_the_same_folder(self):
        files = self.add_files()
        path, _ = self.write(self.folder, zip64=True)
        data = read(path)
        # The end record's fields name the ZIP64 end record, whose locator
        # lies right before it.
        self.assertEqual(b"PK\x06\x07", data[-42:-38])
        self.assertEqual((0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF), struct.unpack("<HHII", data[-14:-2]))
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())
            infos = {i.filename: i for i in archive.infolist()}
            for rel, content in files.items():
                self.assertEqual(content, archive.read(rel), rel)
            self.assertEqual(read(self.path("setup.exe")), archive.read("setup.exe"))
            self.assertEqual({45}, {i.extract_version for i in infos.values()})
            self.assertIn("Empty/", infos)
        test = subprocess.run(["7z", "t", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(0, test.returncode, test.stdout)

    def test_zip64_end_record_from_65535_entries_on(self):
        package = load_script()
        st = os.stat(self.folder)
        for count, zip64 in ((65534, False), (65535, True)):
            with self.subTest(count):
                out = io.BytesIO(b"the program")
                out.seek(0, os.SEEK_END)
                writer = package.ArchiveWriter(out, package.MAX_DOWNLOAD)
                for i in range(count):
                    writer.add_folder("F%05d/" % i, st)
                writer.finish()
                data = out.getvalue()
                self.assertEqual(zip64, data[-42:-38] == b"PK\x06\x07")
                self.assertEqual(min(count, 0xFFFF), struct.unpack("<H", data[-12:-10])[0])
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    names = archive.namelist()
                self.assertEqual(count, len(names))
                self.assertEqual("F%05d/" % (count - 1), names[-1])

    def test_archive_beyond_the_limit_is_refused(self):
        # One picture, which deflating makes larger than the whole archive
        # of it stored: the deflated form passes a limit that the stored
        # form meets.
        package = load_script()
        root = os.path.join(self.tmp.name, "pictures")
        os.makedirs(root)
        picture = os.urandom(1 << 20)
        with open(os.path.join(root, "photo.jpg"), "wb") as f:
            f.write(picture)
        self.steady_access_times(root)
        path, counts = self.write(root)
        self.assertEqual((1, 1), counts, "one file, stored")
        whole = read(path)
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        self.assertGreater(len(packer.compress(picture) + packer.flush()), len(whole) - len(self.PROGRAM))
        self.assertTrue(read(self.write(root, len(whole))[0]) == whole)
        with self.assertRaises(package.TooLarge):
            self.write(root, len(whole) - 1)


class Signing(PackageTest):
    def make_certificate(self, name):
        key, cert = os.path.join(self.tmp.name, name + ".key"), os.path.join(self.tmp.name, name + ".pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Pictavo Test Signer " + name,
                        "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return cert, key

    def verify(self, exe, cert):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_signs_the_setup_program_inside_and_the_package(self):
        cert, key = self.make_certificate("one")
        other, _ = self.make_certificate("two")
        original = read(self.path("setup.exe"))

        result = self.build("--sign-cert", cert, "--sign-key", key)
        self.assertEqual(0, result.returncode, result.stderr)

        check = self.verify(self.output, cert)
        self.assertEqual(0, check.returncode, check.stdout)
        self.assertNotEqual(0, self.verify(self.output, other).returncode, "only against the signer's certificate")
        unpacked = os.path.join(self.tmp.name, "unpacked")
        subprocess.run(["7z", "x", "-o" + unpacked, self.output], check=True, stdout=subprocess.DEVNULL)
        inner = [os.path.join(d, "setup.exe") for d, _, files in os.walk(unpacked) if "setup.exe" in files]
        self.assertEqual(1, len(inner))
        check = self.verify(inner[0], cert)
        self.assertEqual(0, check.returncode, check.stdout)
        self.assertEqual(original, read(self.path("setup.exe")), "the package folder stays as it was")

    def test_a_certificate_without_its_key_is_refused(self):
        cert, _ = self.make_certificate("one")
        result = self.build("--sign-cert", cert)
        self.assertNotEqual(0, result.returncode)
        self.assertEqual([], os.listdir(self.out_dir))


if __name__ == "__main__":
    unittest.main()
