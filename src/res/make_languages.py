#!/usr/bin/env python3
"""Writes the resources of setup.exe's other languages from setup.rc and the
language files in lang/: for each language its string table and its own copy
of every dialog template of setup.rc, with the control texts and captions in
that language, the shell's dialog font ("MS Shell Dlg", so that each language
shows in the font Windows gives it), and the positions that the language file
changes where a translation needs room.

    make_languages.py SETUP_RC LANG_DIR OUTPUT

The templates stay one per page in setup.rc, in English: a change there (an
access key, the tab order, a new control) reaches every language at the next
build. A language file holds, in rc syntax:

    LANGUAGE LANG_GERMAN, SUBLANG_GERMAN      the language of its resources
    [strings]
    IDS_NAME "text"                           one line per string of setup.rc
    [dialogs]
    "English text" "text"                     one line per control text or caption
    [layout]
    IDD_NAME CONTROL x, y, cx, cy             CONTROL: its IDC_ name, or its English text

A string or a template text that a language lacks is left out (the program
shows English there); the build says so, and the test of every language
(tests/res) fails. A line that names nothing of setup.rc is an error.
"""
import os
import re
import sys

LITERAL = r'"(?:[^"]|"")*"'
# Statements of a template's controls, and the index of the x position among
# their arguments (the text, if any, is argument 0).
CONTROLS = {"LTEXT": 2, "CTEXT": 2, "RTEXT": 2, "PUSHBUTTON": 2, "DEFPUSHBUTTON": 2, "GROUPBOX": 2,
            "AUTOCHECKBOX": 2, "AUTORADIOBUTTON": 2, "CHECKBOX": 2, "RADIOBUTTON": 2, "CONTROL": 4,
            "EDITTEXT": 1}
NO_TEXT = {"EDITTEXT"}
SHELL_FONT = 'FONT 8, "MS Shell Dlg", 0, 0, 0x1'


class Error(Exception):
    pass


def split_args(text):
    """The comma-separated arguments of a statement, literals kept whole."""
    args, current, quoted = [], "", False
    for c in text:
        if c == '"':
            quoted = not quoted
        if c == "," and not quoted:
            args.append(current.strip())
            current = ""
        else:
            current += c
    args.append(current.strip())
    return args


def read_setup_rc(path):
    """The string names in order, and the templates: name, header lines and
    control lines."""
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    strings, dialogs = [], []
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if line == "STRINGTABLE":
            i += 2  # BEGIN
            while lines[i].strip() != "END":
                if lines[i].strip():
                    strings.append(lines[i].split()[0])
                i += 1
        elif re.match(r"^\w+\s+DIALOGEX\b", line):
            name = line.split()[0]
            header = [line]
            i += 1
            while lines[i].strip() != "BEGIN":
                header.append(lines[i].strip())
                i += 1
            controls = []
            i += 1
            while lines[i].strip() != "END":
                if lines[i].strip():
                    controls.append(lines[i].strip())
                i += 1
            dialogs.append((name, header, controls))
        i += 1
    return strings, dialogs


def read_language(path):
    """The LANGUAGE statement, the strings by name, the texts by English
    text, and the positions by template and control."""
    language, strings, texts, layout = None, {}, {}, {}
    section = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            where = "%s:%d" % (path, number)
            if not line or line.startswith("#"):
                continue
            if line.startswith("LANGUAGE "):
                language = line
            elif re.match(r"^\[\w+\]$", line):
                section = line[1:-1]
            elif section == "strings":
                name, _, value = line.partition(" ")
                if not value.strip():
                    raise Error("%s: no text for %s" % (where, name))
                strings[name] = (value.strip(), where)
            elif section == "dialogs":
                m = re.match(r"^(%s)\s+(%s)$" % (LITERAL, LITERAL), line)
                if not m:
                    raise Error('%s: not "English text" "translation"' % where)
                texts[m.group(1)] = (m.group(2), where)
            elif section == "layout":
                m = re.match(r"^(\w+)\s+(\w+|%s)\s+(-?\d+\s*,\s*-?\d+\s*,\s*\d+\s*,\s*\d+)$" % LITERAL, line)
                if not m:
                    raise Error("%s: not IDD_NAME CONTROL x, y, cx, cy" % where)
                layout[(m.group(1), m.group(2))] = ([p.strip() for p in m.group(3).split(",")], where)
            else:
                raise Error("%s: outside a section" % where)
    if not language:
        raise Error("%s: no LANGUAGE statement" % path)
    return language, strings, texts, layout


def translate_dialog(dialog, texts, layout, used_texts, used_layout):
    """The template in the language, or None with the English texts that
    it lacks."""
    name, header, controls = dialog
    missing = []

    def text_of(literal):
        if literal == '""':
            return literal
        if literal not in texts:
            missing.append(literal)
            return literal
        used_texts.add(literal)
        return texts[literal][0]

    out = []
    for line in header:
        if line.startswith("STYLE "):
            out.append(line + " | DS_SHELLFONT")
        elif line.startswith("CAPTION "):
            out.append("CAPTION " + text_of(line[len("CAPTION "):].strip()))
        elif line.startswith("FONT "):
            out.append(SHELL_FONT)
        else:
            out.append(line)
    out.append("BEGIN")
    for line in controls:
        keyword, _, rest = line.partition(" ")
        if keyword not in CONTROLS:
            raise Error("%s: a control statement that this script does not know: %s" % (name, line))
        args = split_args(rest)
        has_text = keyword not in NO_TEXT
        english = args[0] if has_text and re.fullmatch(LITERAL, args[0]) else None
        if english:
            args[0] = text_of(english)
        control_id = args[1] if has_text else args[0]
        for key in ((name, control_id), (name, english)):
            if key in layout:
                used_layout.add(key)
                at = CONTROLS[keyword]
                args[at:at + 4] = layout[key][0]
        out.append("    %s %s" % (keyword, ", ".join(args)))
    out.append("END")
    return (None, missing) if missing else ("\n".join(out), [])


def generate(setup_rc, lang_dir):
    """The resources of every language file, and the warnings."""
    string_names, dialogs = read_setup_rc(setup_rc)
    dialog_names = {d[0] for d in dialogs}
    out = ["// Made by make_languages.py from setup.rc and lang/*.txt; do not edit.",
           "#pragma code_page(65001)"]
    warnings = []
    for file in sorted(os.listdir(lang_dir)):
        if not file.endswith(".txt"):
            continue
        path = os.path.join(lang_dir, file)
        language, strings, texts, layout = read_language(path)
        for name, (_, where) in strings.items():
            if name not in string_names:
                raise Error("%s: %s is no string of setup.rc" % (where, name))
        for (dialog, _), (_, where) in layout.items():
            if dialog not in dialog_names:
                raise Error("%s: %s is no template of setup.rc" % (where, dialog))
        out += ["", "// " + file, language, "", "STRINGTABLE", "BEGIN"]
        for name in string_names:
            if name in strings:
                out.append("    %s %s" % (name, strings[name][0]))
            else:
                warnings.append("%s: no text for %s: English is shown" % (path, name))
        out.append("END")
        used_texts, used_layout = set(), set()
        for dialog in dialogs:
            text, missing = translate_dialog(dialog, texts, layout, used_texts, used_layout)
            if text is None:
                for english in missing:
                    warnings.append("%s: no text for %s in %s: the page is shown in English" %
                                    (path, english, dialog[0]))
                continue
            out += ["", text]
        for english, (_, where) in texts.items():
            if english not in used_texts:
                raise Error("%s: %s is no text of the templates of setup.rc" % (where, english))
        for key, (_, where) in layout.items():
            if key not in used_layout:
                raise Error("%s: %s has no control %s" % (where, key[0], key[1]))
    return "\n".join(out) + "\n", warnings


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        text, warnings = generate(argv[1], argv[2])
    except Error as e:
        print("make_languages: error: %s" % e, file=sys.stderr)
        return 1
    for w in warnings:
        print("make_languages: warning: %s" % w, file=sys.stderr)
    with open(argv[3] + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(argv[3] + ".part", argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
