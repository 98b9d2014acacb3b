#!/usr/bin/env python3
"""Shows that check_manifest.py catches each fault it is there for.

    check_manifest_test.py EXE

Takes the manifest of the shipped setup.exe, which must pass, and variants
of it with one fault each, each of which must be named."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_manifest  # noqa: E402

EXE = None


class CheckManifestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = check_manifest.manifest_of(EXE)

    def test_shipped_file_passes(self):
        self.assertIsNotNone(self.data, "setup.exe has no manifest resource 1")
        self.assertEqual(check_manifest.problems(self.data), [])

    def test_each_fault_is_named(self):
        text = self.data.decode("utf-8")
        cases = [
            ("asInvoker", 'level="requireAdministrator"', 'level="asInvoker"', "requireAdministrator"),
            ("not DPI-aware", ">true</dpiAware>", ">false</dpiAware>", "DPI-aware"),
            ("no Windows 10", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a", "00000000-0000-0000-0000-000000000000",
             "Windows 10"),
            ("no Windows 7", "35138b9a-5d96-4fbd-8e2d-a2440225f93a", "00000000-0000-0000-0000-000000000007",
             "Windows 7"),
            ("renamed assembly", 'name="Quorvane.Software.PtvUnInst"', 'name="Quorvane.Setup"', "assembly name"),
            ("other version", 'version="5.0.0.0"', 'version="6.0.0.0"', "assembly version"),
            ("64-bit", 'processorArchitecture="x86"', 'processorArchitecture="amd64"',
             "processorArchitecture"),
            ("old controls", 'version="6.0.0.0"', 'version="5.8.0.0"', "common controls"),
        ]
        for name, old, new, named in cases:
            with self.subTest(name):
                self.assertIn(old, text)
                found = check_manifest.problems(text.replace(old, new, 1).encode("utf-8"))
                self.assertTrue(any(named in p for p in found), "%s: %s" % (name, found))
        self.assertEqual(check_manifest.problems(None), ["no manifest resource with id 1"])
        self.assertIn("not well-formed", check_manifest.problems(b"<assembly>")[0])


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
