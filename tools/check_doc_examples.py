#!/usr/bin/env python3
"""Checks that the examples shown in the user docs are the script tests they
name, so that a page cannot drift from what the runtime does. The pages are
README.md, docs/*.md and the hand-written notes of the package reference,
docs/reference/notes/*.md (the reference pages repeat them).

A fenced code block preceded by the line

    <!-- exemple: tests/scripts/FOLDER/NAME.prg -->

must hold exactly that file's text, and one preceded by

    <!-- sortie: tests/scripts/FOLDER/NAME.out -->

exactly that expected output. The script tests themselves run the files
(ctest script/FOLDER/NAME); this check ties the page to them.

    check_doc_examples.py [ROOT]      ROOT: the checkout (default: this one)

Exits 1, naming each faulty block, when a block differs, a named file is
missing, a marker has no code block after it, or a fenced code block has no
marker before it (every example shown is a test).
"""
import pathlib
import re
import sys

MARKER = re.compile(r"^<!--\s*(exemple|sortie):\s*(\S+)\s*-->\s*$")


def blocks(text):
    """(line number, kind, path, block text or None) for every marker."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        j = i + 1
        while j < len(lines) and lines[j].strip() == "":
            j += 1
        if j >= len(lines) or not lines[j].startswith("```"):
            yield i + 1, m.group(1), m.group(2), None
            continue
        fence = re.match(r"`+", lines[j]).group(0)
        body = []
        k = j + 1
        while k < len(lines) and not lines[k].startswith(fence):
            body.append(lines[k])
            k += 1
        if k >= len(lines):
            yield i + 1, m.group(1), m.group(2), None
            continue
        yield i + 1, m.group(1), m.group(2), "\n".join(body) + "\n"


def unmarked(text):
    """Line numbers of the fenced code blocks no marker comes before."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        fence = re.match(r"`+", lines[i]).group(0)
        j = i - 1
        while j >= 0 and lines[j].strip() == "":
            j -= 1
        if j < 0 or not MARKER.match(lines[j]):
            yield i + 1
        k = i + 1
        while k < len(lines) and not lines[k].startswith(fence):
            k += 1
        i = k + 1


def check(root):
    root = pathlib.Path(root)
    pages = ([root / "README.md"] + sorted((root / "docs").glob("*.md")) +
             sorted((root / "docs" / "reference" / "notes").glob("*.md")))
    faults = 0
    shown = 0
    for page in pages:
        if not page.is_file():
            continue
        rel = page.relative_to(root)
        text = page.read_text(encoding="utf-8")
        for line in unmarked(text):
            print(f"{rel}:{line}: bloc de code sans repère exemple ou sortie", file=sys.stderr)
            faults += 1
        for line, kind, path, body in blocks(text):
            where = f"{rel}:{line}"
            target = root / path
            if body is None:
                print(f"{where}: aucun bloc de code après le repère {kind}", file=sys.stderr)
                faults += 1
            elif not path.startswith("tests/scripts/") or ".." in pathlib.PurePosixPath(path).parts:
                print(f"{where}: {path} n'est pas un cas de tests/scripts/", file=sys.stderr)
                faults += 1
            elif not target.is_file():
                print(f"{where}: fichier absent : {path}", file=sys.stderr)
                faults += 1
            elif target.read_text(encoding="utf-8") != body:
                print(f"{where}: le bloc diffère de {path}", file=sys.stderr)
                faults += 1
            else:
                shown += 1
    if faults:
        return 1
    print(f"exemples des pages conformes : {shown} blocs")
    return 0


if __name__ == "__main__":
    default = pathlib.Path(__file__).resolve().parent.parent
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else default))
