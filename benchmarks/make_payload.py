#!/usr/bin/env python3
"""Writes the benchmark payload: a deterministic tree of files and the three
packages that install it.

    make_payload.py FILES OUTDIR PRODUCT_EXE

OUTDIR/tree/            Pictavo6.exe (the product stand-in) and the data
                        folders Data01... with about 100 files each
OUTDIR/PtvUnInst.log    our manifest: installs the whole tree and the setup
                        program as the uninstaller
OUTDIR/bench.nsi        the same tree as an NSIS installer (no compression)
OUTDIR/bench.wxs        the same tree as an MSI (for wixl)
OUTDIR/payload.txt      what was written: files, folders, bytes

The file contents and sizes come from a fixed seed, so every run (and every
machine) gets the same payload. Sizes: mostly 4 to 64 KB, with one file in
200 of 2 to 4.5 MB; 2,000 files make about 100 MB.
"""
import os
import random
import shutil
import sys
import uuid

SEED = 20261211
FILES_PER_FOLDER = 100
NAMESPACE = uuid.UUID("6b1f3c62-3d0e-4f8b-9a55-0c9b7e2d4a10")


def sizes(count, rng):
    """File sizes: the small ones uniform in 4..64 KB, every 200th large."""
    out = []
    for i in range(count):
        if i % 200 == 199:
            out.append(rng.randint(2 * 1024 * 1024, 4608 * 1024))
        else:
            out.append(rng.randint(4 * 1024, 64 * 1024))
    return out


def write_tree(count, tree, rng):
    folders = max(1, round(count / FILES_PER_FOLDER))
    entries = []  # (folder name, file name, size)
    for i, size in enumerate(sizes(count, rng)):
        folder = "Data%02d" % (i % folders + 1)
        entries.append((folder, "item%05d.dat" % i, size))
    for folder, name, size in entries:
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
        with open(os.path.join(tree, folder, name), "wb") as f:
            f.write(rng.randbytes(size))
    return sorted({e[0] for e in entries}), entries


def write_manifest(path, count, folders):
    lines = ["[Pictavo 6 benchmark payload: %d files]" % count, "File Copy: Pictavo6.exe"]
    for folder in folders:
        # The folder first: a file set is copied into an existing folder.
        lines += ["Make Dir: " + folder, "File Copy: %s\\*.*" % folder]
    lines.append("File Copy: setup.exe > PtvUnInst.exe")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


NSI = r"""; The benchmark payload as an NSIS installer, built by make_payload.py.
; makensis -DOUTFILE=... [-DAMD64] bench.nsi
Unicode true
!ifdef AMD64
Target amd64-unicode
!endif
SetCompress off
Name "Pictavo Benchmark"
OutFile "${OUTFILE}"
InstallDir "C:\bench\nsis"
RequestExecutionLevel admin
!define UNINST "Software\Microsoft\Windows\CurrentVersion\Uninstall\PictavoBench"

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "tree\*.*"
  WriteUninstaller "$INSTDIR\uninst.exe"
  CreateDirectory "$SMPROGRAMS\Pictavo Benchmark"
  CreateShortcut "$SMPROGRAMS\Pictavo Benchmark\Pictavo.lnk" "$INSTDIR\Pictavo6.exe"
  CreateShortcut "$SMPROGRAMS\Pictavo Benchmark\Uninstall.lnk" "$INSTDIR\uninst.exe"
  CreateShortcut "$DESKTOP\Pictavo Benchmark.lnk" "$INSTDIR\Pictavo6.exe"
  WriteRegStr HKLM "${UNINST}" "DisplayName" "Pictavo Benchmark"
  WriteRegStr HKLM "${UNINST}" "UninstallString" '"$INSTDIR\uninst.exe"'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$DESKTOP\Pictavo Benchmark.lnk"
  RMDir /r "$SMPROGRAMS\Pictavo Benchmark"
  DeleteRegKey HKLM "${UNINST}"
  RMDir /r "$INSTDIR"
SectionEnd
"""


def guid(text):
    return str(uuid.uuid5(NAMESPACE, text)).upper()


def write_wxs(path, folders, entries):
    """One component per file, as WiX's harvesting tools make them."""
    refs = []

    def component(rel):
        cid = "c%d" % len(refs)
        refs.append(cid)
        return ('<Component Id="%s" Guid="%s" Win64="$(var.Win64)"><File Id="f%s" Source="tree/%s" '
                'KeyPath="yes"/></Component>' % (cid, guid(rel), cid[1:], rel))

    body = ["        " + component("Pictavo6.exe")]
    for folder in folders:
        body.append('        <Directory Id="d%s" Name="%s">' % (folder, folder))
        body += ["          " + component(folder + "/" + name) for (f, name, _) in entries if f == folder]
        body.append("        </Directory>")
    text = """<?xml version="1.0" encoding="utf-8"?>
<!-- The benchmark payload as an MSI, built by make_payload.py.
     wixl -a x86|x64 -D Win64=no|yes -D ProgramFiles=ProgramFilesFolder|ProgramFiles64Folder bench.wxs -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="%s" Name="Pictavo Benchmark" Language="1033" Version="6.1.2"
           Manufacturer="Quorvane" UpgradeCode="%s">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="payload.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="$(var.ProgramFiles)">
      <Directory Id="INSTALLDIR" Name="PictavoBench">
%s
      </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1">
%s
    </Feature>
  </Product>
</Wix>
""" % (guid("product"), guid("upgrade"), "\n".join(body),
       "\n".join('      <ComponentRef Id="%s"/>' % r for r in refs))
    with open(path, "w") as f:
        f.write(text)


def main():
    count, out, product = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(SEED)
    tree = os.path.join(out, "tree")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(tree)
    shutil.copyfile(product, os.path.join(tree, "Pictavo6.exe"))
    folders, entries = write_tree(count, tree, rng)
    write_manifest(os.path.join(out, "PtvUnInst.log"), count, folders)
    with open(os.path.join(out, "bench.nsi"), "w") as f:
        f.write(NSI)
    write_wxs(os.path.join(out, "bench.wxs"), folders, entries)
    total = sum(e[2] for e in entries) + os.path.getsize(product)
    with open(os.path.join(out, "payload.txt"), "w") as f:
        f.write("files %d\nfolders %d\nbytes %d\nseed %d\n" % (count + 1, len(folders), total, SEED))


if __name__ == "__main__":
    main()
