#!/usr/bin/python3
"""The winget manifest that package.py writes beside the download file,
tested on the build host: each file against the rules that winget's
manifest schema 1.10.0 states for the fields we write, and what the fields
say against the download file and the package they were written for.

    winget_manifest_test.py SCRIPTS_DIR PACKAGES_DIR [unittest args]

SCRIPTS_DIR is scripts/package; PACKAGES_DIR the build folder of
tests/package, with package_demo.exe, its folder package_demo (setup.exe,
Pictavo6.exe) and the manifest package.py wrote for it, package_demo.winget.
That the switches install and log as winget runs them, and that the entry
matches a real installation's, is tests/package/WingetTest.cpp, in Wine."""
import copy
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile
import yaml

SCRIPTS_DIR, PACKAGES_DIR = sys.argv[1:3]
del sys.argv[1:3]
sys.path.insert(0, SCRIPTS_DIR)

import exit_codes  # noqa: E402
import winget_manifest  # noqa: E402

DOWNLOAD = os.path.join(PACKAGES_DIR, "package_demo.exe")
FOLDER = os.path.join(PACKAGES_DIR, "package_demo")
WRITTEN = os.path.join(PACKAGES_DIR, "package_demo.winget")

# The rules of manifest schema 1.10.0 for every field we write, as the
# schema states them. A rule is a dict:
#   type       "string", "integer", "array" or "object"
#   pattern    a regular expression the whole text must match
#   min, max   the least and most characters of a text
#   enum       the values allowed; const: the one value allowed
#   minimum, maximum, not  the range of a number, and values it may not be
#   items      the rule of each item of an array; minItems, maxItems, unique
#   fields     the rules of an object's fields; required: the fields it must have
# A written field that has no rule here fails the test too: a field added
# to the manifest needs its rules stated here first.
IDENTIFIER = {"type": "string", "max": 128,
              "pattern": r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$'}
VERSION = {"type": "string", "max": 128, "pattern": r'^[^\\/:*?"<>|\x01-\x1f]+$'}
LOCALE = {"type": "string", "max": 20,
          "pattern": r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"}
_PART = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION = {"type": "string", "pattern": r"^%s(\.%s){2}$" % (_PART, _PART)}
URL = {"type": "string", "max": 2048, "pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"}
SHA256 = {"type": "string", "pattern": r"^[A-Fa-f0-9]{64}$"}
SWITCH = {"type": "string", "min": 1, "max": 512}


def text(least, most):
    return {"type": "string", "min": least, "max": most}


def common(kind):
    return {"PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION,
            "ManifestType": {"type": "string", "const": kind}, "ManifestVersion": MANIFEST_VERSION}


COMMON_REQUIRED = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
RULES = {
    "version": {"type": "object", "fields": dict(common("version"), DefaultLocale=LOCALE),
                "required": COMMON_REQUIRED + ["DefaultLocale"]},
    "defaultLocale": {"type": "object", "fields": dict(common("defaultLocale"), **{
        "PackageLocale": LOCALE, "Publisher": text(2, 256), "PublisherUrl": URL, "PackageName": text(2, 256),
        "License": text(3, 512), "Copyright": text(3, 512), "ShortDescription": text(3, 256)}),
        "required": COMMON_REQUIRED + ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"]},
    "installer": {"type": "object", "fields": dict(common("installer"), **{
        "InstallerType": {"type": "string", "enum": ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix",
                                                     "burn", "pwa", "portable", "advinstExe", "advinstMsi"]},
        "Scope": {"type": "string", "enum": ["user", "machine"]},
        "InstallModes": {"type": "array", "maxItems": 3, "unique": True,
                         "items": {"type": "string", "enum": ["interactive", "silent", "silentWithProgress"]}},
        "InstallerSwitches": {"type": "object", "fields": {
            name: SWITCH for name in ("Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log",
                                      "Upgrade", "Repair")}},
        "ExpectedReturnCodes": {"type": "array", "maxItems": 128, "items": {
            "type": "object", "required": ["InstallerReturnCode", "ReturnResponse"], "fields": {
                "InstallerReturnCode": {"type": "integer", "not": [0], "minimum": -2147483648,
                                        "maximum": 4294967295},
                "ReturnResponse": {"type": "string", "enum": [
                    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
                    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
                    "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
                    "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported",
                    "custom"]}}}},
        "UpgradeBehavior": {"type": "string", "enum": ["install", "uninstallPrevious", "deny"]},
        "ElevationRequirement": {"type": "string",
                                 "enum": ["elevationRequired", "elevationProhibited", "elevatesSelf"]},
        "AppsAndFeaturesEntries": {"type": "array", "maxItems": 128, "unique": True, "items": {
            "type": "object", "fields": {"DisplayName": text(1, 256), "Publisher": text(1, 256),
                                         "DisplayVersion": text(1, 128), "ProductCode": text(1, 255)}}},
        "Installers": {"type": "array", "minItems": 1, "maxItems": 1024, "items": {
            "type": "object", "required": ["Architecture", "InstallerUrl", "InstallerSha256"], "fields": {
                "Architecture": {"type": "string", "enum": ["x86", "x64", "arm", "arm64", "neutral"]},
                "InstallerUrl": URL, "InstallerSha256": SHA256}}}}),
        "required": COMMON_REQUIRED + ["Installers"]},
}

TYPES = {"string": str, "array": list, "object": dict}


def violations(value, rule, where):
    """What breaks the rule in the value: a list of "where: why"."""
    kind = rule["type"]
    if kind == "integer":
        if not isinstance(value, int) or isinstance(value, bool):
            return ["%s: %r is not an integer" % (where, value)]
    elif not isinstance(value, TYPES[kind]):
        return ["%s: %r is not of type %s" % (where, value, kind)]
    out = []
    if "const" in rule and value != rule["const"]:
        out.append("%s: %r is not %r" % (where, value, rule["const"]))
    if "enum" in rule and value not in rule["enum"]:
        out.append("%s: %r is none of the allowed values" % (where, value))
    if kind == "string":
        if "pattern" in rule and not re.search(rule["pattern"], value):
            out.append("%s: %r does not match the pattern %s" % (where, value, rule["pattern"]))
        if len(value) < rule.get("min", 0):
            out.append("%s: %r is shorter than %d" % (where, value, rule["min"]))
        if len(value) > rule.get("max", len(value)):
            out.append("%s: %d characters, more than %d" % (where, len(value), rule["max"]))
    if kind == "integer":
        if value in rule.get("not", []):
            out.append("%s: %r is not allowed" % (where, value))
        if not rule.get("minimum", value) <= value <= rule.get("maximum", value):
            out.append("%s: %r is out of range" % (where, value))
    if kind == "array":
        if not rule.get("minItems", 0) <= len(value) <= rule.get("maxItems", len(value)):
            out.append("%s: %d items, not between %d and %s" % (where, len(value), rule.get("minItems", 0),
                                                               rule.get("maxItems", "any")))
        if rule.get("unique") and len(set(map(repr, value))) != len(value):
            out.append("%s: items repeat" % where)
        for i, item in enumerate(value):
            out += violations(item, rule["items"], "%s[%d]" % (where, i))
    if kind == "object":
        for name in rule.get("required", []):
            if name not in value:
                out.append("%s: the required field %s is missing" % (where, name))
        for name, item in value.items():
            if name not in rule["fields"]:
                out.append("%s.%s: no rule is stated for this field" % (where, name))
            else:
                out += violations(item, rule["fields"][name], "%s.%s" % (where, name))
    return out


def load(folder):
    """{kind: fields} of a written manifest's three files."""
    out = {}
    for kind, name in winget_manifest.file_names().items():
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            out[kind] = yaml.safe_load(f)
    return out


def product_version():
    found = pefile.PE(os.path.join(FOLDER, "Pictavo6.exe"), fast_load=True)
    found.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = found.VS_FIXEDFILEINFO[0]
    return (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
            fixed.FileVersionLS & 0xFFFF)


class Rules(unittest.TestCase):
    """The rule checker itself: a case for each kind of rule that a written
    manifest could break, on the manifest written for the demo package."""

    def setUp(self):
        self.manifest = load(WRITTEN)

    def broken(self, kind, change):
        fields = copy.deepcopy(self.manifest[kind])
        change(fields)
        return violations(fields, RULES[kind], kind)

    def test_the_written_manifest_breaks_no_rule(self):
        for kind, fields in self.manifest.items():
            self.assertEqual([], violations(fields, RULES[kind], kind))

    def test_each_kind_of_rule_fails_a_manifest_that_breaks_it(self):
        def setter(*path_and_value):
            *path, last, value = path_and_value

            def change(fields):
                for step in path:
                    fields = fields[step]
                fields[last] = value
            return change

        def remove(name):
            return lambda fields: fields.pop(name)

        cases = [
            ("an unknown enumeration value", "installer", setter("Scope", "global"), "Scope"),
            ("an unknown item of a list", "installer", setter("InstallModes", 0, "quiet"), "InstallModes[0]"),
            ("an unknown return response", "installer", setter("ExpectedReturnCodes", 0, "ReturnResponse", "busy"),
             "ReturnResponse"),
            ("a missing required field", "version", remove("PackageVersion"), "PackageVersion is missing"),
            ("a missing required field of a list item", "installer",
             lambda f: f["Installers"][0].pop("InstallerSha256"), "InstallerSha256 is missing"),
            ("a SHA-256 one digit short", "installer", setter("Installers", 0, "InstallerSha256", "A" * 63),
             "InstallerSha256"),
            ("a SHA-256 with a letter that is no hex digit", "installer",
             setter("Installers", 0, "InstallerSha256", "G" * 64), "InstallerSha256"),
            ("a version with a forbidden character", "defaultLocale", setter("PackageVersion", "6.1:2"),
             "PackageVersion"),
            ("an identifier of one part", "version", setter("PackageIdentifier", "Pictavo6"), "PackageIdentifier"),
            ("a text too long", "defaultLocale", setter("ShortDescription", "x" * 257), "ShortDescription"),
            ("a text too short", "defaultLocale", setter("License", "x"), "License"),
            ("a text where a number belongs", "installer",
             setter("ExpectedReturnCodes", 0, "InstallerReturnCode", "1618"), "InstallerReturnCode"),
            ("zero as a return code", "installer", setter("ExpectedReturnCodes", 0, "InstallerReturnCode", 0),
             "InstallerReturnCode"),
            ("a number as a text", "installer", setter("PackageVersion", 6), "PackageVersion"),
            ("an address that is not http", "installer", setter("Installers", 0, "InstallerUrl", "ftp://x/y.exe"),
             "InstallerUrl"),
            ("the wrong manifest type", "installer", setter("ManifestType", "version"), "ManifestType"),
            ("a manifest version of two parts", "version", setter("ManifestVersion", "1.10"), "ManifestVersion"),
            ("an empty switch", "installer", setter("InstallerSwitches", "Silent", ""), "Silent"),
            ("no installer", "installer", setter("Installers", []), "Installers"),
            ("a repeated list item", "installer", setter("InstallModes", ["silent", "silent"]), "repeat"),
            ("a field with no rule", "installer", setter("InstallerTypo", "exe"), "no rule"),
        ]
        for name, kind, change, expected in cases:
            with self.subTest(name):
                found = self.broken(kind, change)
                self.assertTrue(any(expected in v for v in found), found)


class Written(unittest.TestCase):
    """What the written manifest says, against the download file and the
    package folder it was made from."""

    def setUp(self):
        self.manifest = load(WRITTEN)
        self.installer = self.manifest["installer"]

    def test_the_three_files_name_one_package_and_version(self):
        version = "%d.%d.%d.%d" % product_version()
        for kind, fields in self.manifest.items():
            with self.subTest(kind):
                self.assertEqual(winget_manifest.PACKAGE_IDENTIFIER, fields["PackageIdentifier"])
                self.assertEqual(version, fields["PackageVersion"])
                self.assertEqual("1.10.0", fields["ManifestVersion"])
                self.assertEqual(kind, fields["ManifestType"])
        self.assertEqual(self.manifest["version"]["DefaultLocale"], self.manifest["defaultLocale"]["PackageLocale"])

    def test_the_installer_is_the_download_file_as_written(self):
        with open(DOWNLOAD, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        (installer,) = self.installer["Installers"]
        self.assertEqual(digest.upper(), installer["InstallerSha256"])
        self.assertEqual("x86", installer["Architecture"])
        self.assertEqual(winget_manifest.URL_PLACEHOLDER, installer["InstallerUrl"])
        with open(os.path.join(WRITTEN, winget_manifest.file_names()["installer"]), encoding="utf-8") as f:
            self.assertIn("placeholder", f.read().split("\n\n")[0], "the file's head says that the address is one")

    def test_the_entry_is_as_the_setup_writes_it(self):
        (entry,) = self.installer["AppsAndFeaturesEntries"]
        major, minor, release, _ = product_version()
        self.assertEqual({"DisplayName": "Pictavo 6", "Publisher": "Quorvane Technology LLC",
                          "DisplayVersion": "%d.%02d.%02d" % (major, minor, release), "ProductCode": "Pictavo 6"},
                         entry)
        self.assertEqual(entry["DisplayName"], self.manifest["defaultLocale"]["PackageName"])
        self.assertEqual(entry["Publisher"], self.manifest["defaultLocale"]["Publisher"])

    def test_the_return_codes_are_the_tables(self):
        self.assertEqual([(c.code, c.winget) for c in exit_codes.EXIT_CODES if c.winget],
                         [(c["InstallerReturnCode"], c["ReturnResponse"]) for c in self.installer["ExpectedReturnCodes"]])

    def test_the_installation_is_described_as_the_program_runs(self):
        self.assertEqual("exe", self.installer["InstallerType"])
        self.assertEqual("machine", self.installer["Scope"])
        self.assertEqual("elevatesSelf", self.installer["ElevationRequirement"])
        self.assertEqual(set(winget_manifest.INSTALL_MODES), set(self.installer["InstallModes"]))
        switches = self.installer["InstallerSwitches"]
        self.assertEqual("-s", switches["Silent"])
        self.assertIn("<INSTALLPATH>", switches["InstallLocation"])
        self.assertIn("<LOGPATH>", switches["Log"])
        self.assertEqual(
            {"interactive", "silent", "silentWithProgress"} <= set(self.installer["InstallModes"]),
            "SilentWithProgress" in switches, "a switch for each mode beyond the interactive one")


class Writing(unittest.TestCase):
    """package.py's address option, and a manifest written again."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.download = os.path.join(self.tmp.name, "Pictavo6Setup.exe")
        shutil.copyfile(DOWNLOAD, self.download)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, url):
        return winget_manifest.write_manifest(self.download, product_version(), url, "requireAdministrator")

    def test_a_given_address_is_written_and_an_earlier_manifest_replaced(self):
        self.write(None)
        url = "https://downloads.quorvane.example/pictavo/6.1.2/Pictavo6Setup.exe"
        folder = self.write(url)
        self.assertEqual(os.path.join(self.tmp.name, "Pictavo6Setup.winget"), folder)
        self.assertEqual(sorted(winget_manifest.file_names().values()), sorted(os.listdir(folder)))
        self.assertEqual(["Pictavo6Setup.exe", "Pictavo6Setup.winget"], sorted(os.listdir(self.tmp.name)))
        manifest = load(folder)
        for kind, fields in manifest.items():
            self.assertEqual([], violations(fields, RULES[kind], kind))
        self.assertEqual(url, manifest["installer"]["Installers"][0]["InstallerUrl"])
        with open(os.path.join(folder, winget_manifest.file_names()["installer"]), encoding="utf-8") as f:
            self.assertNotIn("placeholder", f.read())

    def test_texts_with_quotes_read_back_as_written(self):
        fields = {"A": "it's", "B": "-instdir \"<INSTALLPATH>\\.\"", "C": ["x: y", "#z"]}
        self.assertEqual(fields, yaml.safe_load("\n".join(winget_manifest.yaml_lines(fields))))

    def test_package_py_refuses_an_address_winget_would_refuse(self):
        for url in ("ftp://downloads.quorvane.example/Pictavo6Setup.exe", "downloads.quorvane.example/x.exe",
                    "https://" + "x" * 2041):
            with self.subTest(url[:40]):
                result = subprocess.run([sys.executable, os.path.join(SCRIPTS_DIR, "package.py"), "--installer-url",
                                         url, FOLDER, os.path.join(self.tmp.name, "out.exe")],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertIn("--installer-url", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "out.exe")))


if __name__ == "__main__":
    unittest.main()
