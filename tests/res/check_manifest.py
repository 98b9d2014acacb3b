#!/usr/bin/env python3
"""Reads the application manifest of the shipped setup.exe with pefile and
checks what Windows takes from it.

    check_manifest.py EXE

The manifest (resource type 24, id 1) must keep the assembly identity of the
uninstaller and the common controls v6 dependency, ask for administrator
rights (requireAdministrator), declare the program DPI-aware (system aware
at least) and name Windows 7, 8, 8.1 and 10/11 as supported. Exits 1 and
names every fault when one is found."""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
# dpiAwareness values that mean at least system awareness.
AWARE = {"system", "permonitor", "permonitorv2"}


def manifest_of(path):
    """The bytes of manifest resource 1, or None."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.id != RT_MANIFEST:
            continue
        for name in rtype.directory.entries:
            if name.id != 1:
                continue
            for lang in name.directory.entries:
                entry = lang.data.struct
                return pe.get_data(entry.OffsetToData, entry.Size)
    return None


def q(ns, tag):
    return "{%s}%s" % (ns, tag)


def problems(data):
    """The faults found in the manifest's bytes."""
    if data is None:
        return ["no manifest resource with id 1"]
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        return ["the manifest is not well-formed XML: %s" % e]
    found = []

    identity = root.find(q(ASM_V1, "assemblyIdentity"))
    want = {"type": "win32", "name": "Quorvane.Software.PtvUnInst", "version": "5.0.0.0",
            "processorArchitecture": "x86"}
    for key, value in want.items():
        got = identity.get(key) if identity is not None else None
        if got != value:
            found.append("assembly %s is %s, not %s" % (key, got, value))

    controls = [e for e in root.iter(q(ASM_V1, "assemblyIdentity"))
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or controls[0].get("version") != "6.0.0.0" \
            or controls[0].get("publicKeyToken") != "6595b64144ccf1df":
        found.append("no dependency on version 6.0.0.0 of the common controls")

    levels = [e.get("level") for ns in (ASM_V3, ASM_V1)
              for e in root.iter(q(ns, "requestedExecutionLevel"))]
    if levels != ["requireAdministrator"]:
        found.append("requested execution level is %s, not requireAdministrator" % (levels or "missing"))

    aware = [(e.text or "").strip().lower() for e in root.iter(q(WS_2005, "dpiAware"))]
    awareness = [(e.text or "").strip().lower() for e in root.iter(q(WS_2016, "dpiAwareness"))]
    system_aware = any(a == "true" or a.startswith("true/") or a == "per monitor" for a in aware) or \
        any(any(v.strip() in AWARE for v in a.split(",")) for a in awareness)
    if not system_aware:
        found.append("the program is not declared DPI-aware (dpiAware %s, dpiAwareness %s)"
                     % (aware or "missing", awareness or "missing"))

    ids = {(e.get("Id") or "").lower() for e in root.iter(q(COMPAT, "supportedOS"))}
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            found.append("%s is not named as a supported OS" % name)
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = problems(manifest_of(argv[1]))
    for p in found:
        print("%s: %s" % (argv[1], p))
    if not found:
        print("%s: manifest asks for administrator rights, is DPI-aware, names Windows 7 to 11" % argv[1])
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
