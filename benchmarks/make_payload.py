#!/usr/bin/env python3
"""Writes the benchmark payload: a deterministic tree of files and the three
packages that install it.

    make_payload.py [--release] FILES OUTDIR PRODUCT_EXE

OUTDIR/tree/            Pictavo6.exe (the product stand-in) and the data
                        folders Data01... with about 100 files each
OUTDIR/PtvUnInst.log    our manifest: installs the whole tree and the setup
                        program as the uninstaller
OUTDIR/bench.nsi        the same tree as an NSIS installer (no compression)
OUTDIR/bench.wxs        the same tree as an MSI (for wixl)
OUTDIR/payload.txt      what was written: files, folders, bytes

The file contents and sizes come from a fixed seed, so every run (and every
machine) gets the same payload. Sizes: mostly 4 to 64 KB, with one file in
200 of 2 to 4.5 MB; 2,000 files make about 100 MB. Their bytes are random:
nothing compresses them, and the installers store them uncompressed.

--release writes the payload of a product as it ships, for the download
files (the installer with its compressor, run end to end): pictures, which
are already compressed (random bytes, like JPEG data), make 70 % of the
bytes, in folders Pictures01...; program files (code-like bytes from a table
of instruction-like pieces) and help pages (HTML-like text from a
vocabulary), which compress, the rest, in folders Program01... and
Help01.... 2,000 files make about 100 MB. It also writes
OUTDIR/agreement.txt, the package folder's agreement text, and bench.nsi
takes -DCOMPRESSOR=lzma-solid|zlib (the vendor's choice and NSIS's default).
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


# The release payload: the share of the bytes that pictures make, and the
# size ranges (bytes) of the three kinds of file. Pictures are sized last,
# to make their share of the bytes.
PICTURE_SHARE = 0.70
PICTURE_FILES = 0.40    # of the files
PROGRAM_FILES = 0.15    # the rest are help pages
PROGRAM_SIZES = (16 * 1024, 112 * 1024)
HELP_SIZES = (2 * 1024, 24 * 1024)


def help_text(size, rng, vocabulary):
    """HTML-like text of about this many bytes: words of a vocabulary, in
    paragraphs and headings, as a help page has them."""
    parts, length = ["<html><head><title>Pictavo Help</title></head><body>\n"], 60
    while length < size:
        words = rng.choices(vocabulary, k=rng.randint(20, 120))
        tag = "h2" if rng.random() < 0.1 else "p"
        piece = "<%s>%s.</%s>\n" % (tag, " ".join(words).capitalize(), tag)
        parts.append(piece)
        length += len(piece)
    return "".join(parts).encode("ascii")[:size]


def program_bytes(size, rng, pieces, weights):
    """Code-like bytes: pieces of an instruction table, the common ones
    often, as machine code repeats its instructions."""
    data = b"".join(rng.choices(pieces, cum_weights=weights, k=size // 3 + 16))
    return data[:size]


def write_release_tree(count, tree, rng):
    """The release payload; returns its folders and (folder, name, size)."""
    pictures = round(count * PICTURE_FILES)
    programs = round(count * PROGRAM_FILES)
    helps = count - pictures - programs
    vocabulary = ["".join(rng.choices("etaoinshrdlucmfwypvbgkjqxz", k=rng.randint(2, 11)))
                  for _ in range(3000)]
    pieces = [rng.randbytes(rng.randint(1, 7)) for _ in range(4096)]
    weights, total = [], 0.0
    for rank in range(len(pieces)):
        total += 1.0 / (rank + 1)
        weights.append(total)
    files = []  # (folder kind, name, bytes or picture size)
    for i in range(programs):
        size = rng.randint(*PROGRAM_SIZES)
        files.append(("Program", "module%04d.dll" % i, program_bytes(size, rng, pieces, weights)))
    for i in range(helps):
        size = rng.randint(*HELP_SIZES)
        files.append(("Help", "topic%04d.htm" % i, help_text(size, rng, vocabulary)))
    rest = sum(len(f[2]) for f in files)
    # Picture sizes uniform around the mean that gives the share.
    mean = rest * PICTURE_SHARE / (1 - PICTURE_SHARE) / pictures
    for i in range(pictures):
        files.append(("Pictures", "photo%04d.jpg" % i, int(rng.uniform(0.3, 1.7) * mean)))
    entries, folders = [], set()
    per_kind = {}
    for kind, name, content in files:
        index = per_kind.get(kind, 0)
        per_kind[kind] = index + 1
        folder = "%s%02d" % (kind, index // FILES_PER_FOLDER + 1)
        folders.add(folder)
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
        data = rng.randbytes(content) if isinstance(content, int) else content
        with open(os.path.join(tree, folder, name), "wb") as f:
            f.write(data)
        entries.append((folder, name, len(data)))
    return sorted(folders), entries


AGREEMENT = """Pictavo 6 benchmark payload\r
\r
This is the agreement text of the benchmark's package folder.\r
"""


def write_manifest(path, count, folders):
    lines = ["[Pictavo 6 benchmark payload: %d files]" % count, "File Copy: Pictavo6.exe"]
    for folder in folders:
        # The folder first: a file set is copied into an existing folder.
        lines += ["Make Dir: " + folder, "File Copy: %s\\*.*" % folder]
    lines.append("File Copy: setup.exe > PtvUnInst.exe")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


NSI = r"""; The benchmark payload as an NSIS installer, built by make_payload.py.
; makensis -DOUTFILE=... [-DAMD64] [-DCOMPRESSOR=lzma-solid|zlib] bench.nsi
; Without COMPRESSOR the files are stored; zlib is NSIS's default.
Unicode true
!ifdef AMD64
Target amd64-unicode
!endif
!ifndef COMPRESSOR
SetCompress off
!else if ${COMPRESSOR} == lzma-solid
SetCompressor /SOLID lzma
!else if ${COMPRESSOR} != zlib
!error "COMPRESSOR is lzma-solid or zlib"
!endif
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
    args = sys.argv[1:]
    release = args[:1] == ["--release"]
    if release:
        args = args[1:]
    count, out, product = int(args[0]), args[1], args[2]
    rng = random.Random(SEED)
    tree = os.path.join(out, "tree")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(tree)
    shutil.copyfile(product, os.path.join(tree, "Pictavo6.exe"))
    folders, entries = (write_release_tree if release else write_tree)(count, tree, rng)
    write_manifest(os.path.join(out, "PtvUnInst.log"), count, folders)
    if release:
        with open(os.path.join(out, "agreement.txt"), "w", newline="") as f:
            f.write(AGREEMENT)
    with open(os.path.join(out, "bench.nsi"), "w") as f:
        f.write(NSI)
    write_wxs(os.path.join(out, "bench.wxs"), folders, entries)
    total = sum(e[2] for e in entries) + os.path.getsize(product)
    with open(os.path.join(out, "payload.txt"), "w") as f:
        f.write("files %d\nfolders %d\nbytes %d\nseed %d\n" % (count + 1, len(folders), total, SEED))
        f.write("picture_bytes %d\n" % sum(e[2] for e in entries if e[0].startswith("Pictures")))


if __name__ == "__main__":
    main()
