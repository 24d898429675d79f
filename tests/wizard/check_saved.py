#!/usr/bin/env python3
"""Checks what a save wrote, as someone opening it would, and prints how much
of a document's text it kept.

usage:
  check_saved.py html OUTPUT.html EXPECTED.txt
  check_saved.py package REBUILT.docm EXPECTED.txt
  check_saved.py parts REBUILT.docm
  check_saved.py names REBUILT.docm

html: the page's text (markup removed, entities decoded).
package: the archive must open with zipfile and pass its CRC checks, and
word/document.xml must parse as XML; its text is that of the w:t elements.

parts: prints every entry's name as its bytes are stored (Python's notation
for bytes, so a control character or a byte that is no UTF-8 shows as an
escape), one a line, then "-> TYPE TARGET" for every relationship of
word/document.xml.

names: as parts, but every entry's name as zipfile gives it (UTF-8 when the
entry says its name is, else code page 437, as other readers do too), so a
relationship's target can be looked up among them.

Prints "recall R": the share of the expected words (EXPECTED.txt holds the
body's text, one line per paragraph or cell) that the output has in the same
order. Exits 1 when the output cannot be read as described.
"""
import difflib
import html.parser
import sys
import xml.dom.minidom
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


class TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)

    def handle_starttag(self, tag, attrs):
        self.parts.append(" ")

    def handle_endtag(self, tag):
        self.parts.append(" ")


def html_words(path):
    parser = TextOf()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    parser.close()
    return "".join(parser.parts).replace("\u00a0", " ").split()


def package_words(path):
    with zipfile.ZipFile(path) as package:
        bad = package.testzip()
        if bad is not None:
            sys.exit("bad entry: " + bad)
        document = xml.dom.minidom.parseString(package.read("word/document.xml"))
    words = []
    for paragraph in document.getElementsByTagNameNS(W, "p"):
        # Text of this paragraph's own runs; nested paragraphs (text boxes)
        # come on their own.
        text = []
        for t in paragraph.getElementsByTagNameNS(W, "t"):
            owner = t.parentNode
            while owner is not None and not (owner.namespaceURI == W and owner.localName == "p"):
                owner = owner.parentNode
            if owner is paragraph:
                text.append("".join(n.data for n in t.childNodes if n.nodeType == n.TEXT_NODE))
        words.extend(" ".join(text).split())
    return words


def parts(path, as_read=False):
    with zipfile.ZipFile(path) as package:
        for info in package.infolist():
            if as_read:
                print(info.filename)
            else:
                print(info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437"))
        if "word/_rels/document.xml.rels" in package.namelist():
            rels = xml.dom.minidom.parseString(package.read("word/_rels/document.xml.rels"))
            for rel in rels.getElementsByTagName("Relationship"):
                print("-> %s %s" % (rel.getAttribute("Type"), rel.getAttribute("Target")))


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("parts", "names"):
        parts(sys.argv[2], as_read=sys.argv[1] == "names")
        return
    if len(sys.argv) != 4 or sys.argv[1] not in ("html", "package"):
        sys.exit(__doc__)
    kind, output, expected_path = sys.argv[1:]
    got = html_words(output) if kind == "html" else package_words(output)
    with open(expected_path, encoding="utf-8") as f:
        expected = f.read().split()
    matcher = difflib.SequenceMatcher(None, expected, got, autojunk=False)
    kept = sum(block.size for block in matcher.get_matching_blocks())
    print("recall %.4f" % (kept / len(expected) if expected else 1.0))


if __name__ == "__main__":
    main()
