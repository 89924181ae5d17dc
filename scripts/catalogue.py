#!/usr/bin/env python3
"""The English catalogue of the program's texts.

The texts the program shows are written in the core's sources as the units and operators know
them, most in Chinese; they are the message ids of po/en.po, whose msgstr is the English text.
Placeholders ({} and {:08X} and the like) stand in the English text as in the id, the same
number of them, in the same order unless numbered ({0}, {1}).

  catalogue.py --list           the ids found in the sources that need an English text
  catalogue.py --check          every such id has a non-empty msgstr with the same placeholders
                                (exit 1, listing what is missing or wrong)
  catalogue.py --template OUT   writes a template (.pot) of the ids
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The Qt-free core: what the window and the command line show comes from here.
FOLDERS = ["view", "data", "link", "serial", "optionbytes", "app"]
CATALOGUE = ROOT / "po" / "en.po"

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            c = text[i + 1]
            if c in "uU":
                width = 4 if c == "u" else 8
                out.append(chr(int(text[i + 2:i + 2 + width], 16)))
                i += 2 + width
                continue
            out.append(ESCAPES.get(c, c))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def strip_comments(source):
    out, i, n = [], 0, len(source)
    while i < n:
        c = source[i]
        if c == '"':
            j = i + 1
            while j < n and source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        elif source.startswith("//", i):
            j = source.find("\n", i)
            i = n if j < 0 else j
        elif source.startswith("/*", i):
            j = source.find("*/", i)
            i = n if j < 0 else j + 2
        elif c == "'":
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def source_ids():
    ids = []
    for folder in FOLDERS:
        for path in sorted((ROOT / "src" / folder).rglob("*.[ch]pp")):
            code = strip_comments(path.read_text(encoding="utf-8"))
            # Adjacent literals are one text.
            code = re.sub(r'"\s*\n\s*"', "", code)
            for match in LITERAL.finditer(code):
                text = unescape(match.group(1))
                if any(ord(ch) > 127 for ch in text) and text not in ids:
                    ids.append(text)
    return ids


def po_unquote(s):
    s = s.strip()
    assert s.startswith('"') and s.endswith('"'), s
    return unescape(s[1:-1])


def read_po(path):
    entries, key, field = {}, None, None
    msgid = msgstr = None

    def flush():
        if msgid is not None and msgstr is not None and msgid != "":
            entries[msgid] = msgstr

    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line.startswith("msgid "):
            flush()
            msgid, msgstr, field = po_unquote(line[6:]), None, "id"
        elif line.startswith("msgstr "):
            msgstr, field = po_unquote(line[7:]), "str"
        elif line.startswith('"'):
            if field == "id":
                msgid += po_unquote(line)
            elif field == "str":
                msgstr += po_unquote(line)
    flush()
    return entries


PLACEHOLDER = re.compile(r"\{[^{}]*\}")


def placeholders(text):
    return len(PLACEHOLDER.findall(text.replace("{{", "").replace("}}", "")))


def po_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace(
        "\r", "\\r").replace("\t", "\\t") + '"'


def main(argv):
    ids = source_ids()
    if argv[1:2] == ["--list"]:
        for text in ids:
            print(text)
        return 0
    if argv[1:2] == ["--template"]:
        with open(argv[2], "w", encoding="utf-8") as out:
            out.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
            for text in ids:
                out.write(f"msgid {po_quote(text)}\nmsgstr \"\"\n\n")
        return 0
    if argv[1:2] == ["--check"]:
        catalogue = read_po(CATALOGUE)
        problems = []
        for text in ids:
            english = catalogue.get(text)
            if not english:
                problems.append(f"no English text: {text!r}")
            elif placeholders(english) != placeholders(text):
                problems.append(f"placeholders differ: {text!r} -> {english!r}")
        # The catalogue must also be one GNU gettext reads.
        msgfmt = shutil.which("msgfmt")
        if msgfmt:
            result = subprocess.run([msgfmt, "--check", "-o", os.devnull, str(CATALOGUE)],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                problems.append("msgfmt --check: " + result.stderr.strip())
        for line in problems:
            print(line)
        print(f"{len(ids)} texts, {len(problems)} problems")
        return 1 if problems else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
