#!/usr/bin/env python3
"""Makes damaged packages and reads rebuilt ones with Python's own zipfile
module, a zip reader and writer independent of ours.

usage:
  package_tool.py make OUT DOCUMENT_XML PARTS_DIR
      Writes a macro-enabled package whose word/document.xml is DOCUMENT_XML
      and whose other parts come from PARTS_DIR (an unpacked package), plus a
      core-properties part naming the creator "Round Trip" and a macro project
      part last, then damages it as a crash while saving would: the macro
      project's data is cut off and the central directory never written.
  package_tool.py read ARCHIVE OUT_DIR
      Prints the entry names in central-directory order, one a line, and
      extracts the entries below OUT_DIR; exits 1 when an entry does not read
      back (bad CRC, bad data).
  package_tool.py check ARCHIVE [MACRO_PROJECT]
      Checks a rebuilt package the way a word processor needs it whole, with
      Python's own XML parser: every XML part well-formed; every relationship
      file belonging to a part the package holds, its ids unique, its internal
      targets inside the package and present; a content type for every part,
      no override for a part that is absent, the main document macro-enabled;
      every relationship id that word/document.xml names present in its
      relationships, and no note or comment reference without its part. With
      MACRO_PROJECT (a file), word/vbaProject.bin, when present, must hold
      exactly its bytes. Every entry name must be a part name: UTF-8 without
      control characters, no empty segment, none ending in ".", every '%' an
      escape; no two names may name the same part (equal once escapes are
      decoded and every character is taken in upper case). Entry names,
      targets and overrides name the same part when their URI forms agree
      (characters a URI cannot hold escaped as UTF-8; overrides regardless
      of case). Prints one line per fault; exits 1 when there is any.
  package_tool.py reached ARCHIVE SOURCE
      Prints, for every internal relationship of the part SOURCE ("" for the
      package), the part it reaches (in its URI form), its relationship type
      and the part's content type, tab-separated, one a line.
  package_tool.py text ODT
      Prints the text of an OpenDocument text file's body in document order,
      paragraphs, cells, frames and notes apart: what an office suite that
      converted a rebuilt package shows of it, text boxes and tables included.
"""
import os
import posixpath
import random
import re
import sys
import urllib.parse
import zipfile
import xml.etree.ElementTree as ET

PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
R_NS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
W_NS = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
MACRO_MAIN = "application/vnd.ms-word.document.macroEnabled.main+xml"


def make(out, document, parts_dir):
    core = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"'
            ' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Round Trip</dc:creator>'
            '</cp:coreProperties>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for root, _, files in sorted(os.walk(parts_dir)):
            for name in sorted(files):
                path = os.path.join(root, name)
                entry = os.path.relpath(path, parts_dir).replace(os.sep, "/")
                if entry in ("word/document.xml", "docProps/core.xml"):
                    continue
                package.write(path, entry)
        package.write(document, "word/document.xml")
        package.writestr("docProps/core.xml", core)
        rng = random.Random(7)
        package.writestr("word/vbaProject.bin", bytes(rng.getrandbits(8) for _ in range(4096)))
        last = package.getinfo("word/vbaProject.bin")
    # Cut inside the macro project's data: no central directory survives.
    with open(out, "r+b") as f:
        f.truncate(last.header_offset + 30 + len("word/vbaProject.bin") + last.compress_size // 2)


def read(archive, out_dir):
    ok = True
    with zipfile.ZipFile(archive) as package:
        for info in package.infolist():
            print(info.filename)
            try:
                data = package.read(info)
            except Exception as error:
                print("BAD %s: %s" % (info.filename, error), file=sys.stderr)
                ok = False
                continue
            path = os.path.join(out_dir, *info.filename.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    return 0 if ok else 1


def source_of(rels_name):
    folder, name = posixpath.split(rels_name)
    if posixpath.basename(folder) != "_rels" or not name.endswith(".rels"):
        return None
    return posixpath.join(posixpath.dirname(folder), name[:-5])


def part_uri(name):
    """The part name that an entry or target name stands for, as a URI path:
    characters a URI cannot hold escaped (UTF-8), escapes kept, in capitals."""
    quoted = urllib.parse.quote(name, safe="/!$&'()*+,;=:@%-._~")
    return re.sub(r"%[0-9a-fA-F]{2}", lambda m: m.group(0).upper(), quoted)


def name_fault(raw):
    try:
        name = raw.decode("utf-8")
    except UnicodeDecodeError:
        return "is not UTF-8"
    if any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in name):
        return "holds a control character"
    if any(segment == "" or segment.endswith(".") for segment in name.split("/")):
        return "has an empty segment or one ending in '.'"
    if re.search(r"%(?![0-9a-fA-F]{2})", name):
        return "holds a '%' that starts no escape"
    return None


def same_part_key(name):
    """What names of one part share: readers compare part names with their
    escapes decoded, regardless of case (each character's simple upper
    case)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in urllib.parse.unquote(name))


def raw_name(info):
    # zipfile decodes names without the UTF-8 flag as code page 437.
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def check(archive, macro_project=None):
    faults = []
    with zipfile.ZipFile(archive) as package:
        parts = {info.filename: package.read(info) for info in package.infolist()}
        uris = {part_uri(name).lower(): part_uri(name) for name in parts}
        named = {}
        for info in package.infolist():
            fault = name_fault(raw_name(info))
            if fault:
                faults.append("entry name %r %s" % (raw_name(info), fault))
            key = same_part_key(info.filename)
            if key in named:
                faults.append("entries %r and %r name the same part" % (named[key], info.filename))
            named[key] = info.filename
    trees = {}
    for name, data in parts.items():
        if name.lower().endswith((".xml", ".rels")):
            try:
                trees[name] = ET.fromstring(data)
            except ET.ParseError as error:
                faults.append("%s is not well-formed: %s" % (name, error))

    relationships = {}  # source part -> {id: (type, target part or None)}
    for name, tree in trees.items():
        source = source_of(name)
        if source is None:
            continue
        if source and part_uri(source).lower() not in uris:
            faults.append("%s belongs to %s, which is absent" % (name, source))
        ids = {}
        for rel in tree.iter(PKG_REL + "Relationship"):
            rel_id, target = rel.get("Id"), rel.get("Target")
            if rel_id in ids:
                faults.append("%s repeats id %s" % (name, rel_id))
            if rel.get("TargetMode") == "External":
                ids[rel_id] = (rel.get("Type"), None)
                continue
            base = "" if target.startswith("/") else posixpath.dirname(source)
            part = posixpath.normpath(posixpath.join(base, target.lstrip("/")))
            if part.startswith("..") or part_uri(part) not in uris.values():
                faults.append("%s: %s points at %s, which is absent" % (name, rel_id, target))
            ids[rel_id] = (rel.get("Type"), part)
        relationships[source] = ids
    if "" not in relationships:
        faults.append("no package relationships")

    types = trees.get("[Content_Types].xml")
    if types is None:
        faults.append("no content types")
    else:
        defaults = {d.get("Extension").lower(): d.get("ContentType") for d in types.iter(CT + "Default")}
        overrides = {}
        for o in types.iter(CT + "Override"):
            part = part_uri(o.get("PartName").lstrip("/")).lower()
            if part in overrides:
                faults.append("two overrides for %s" % part)
            overrides[part] = o.get("ContentType")
            if part not in uris:
                faults.append("override for %s, which is absent" % part)
        for part in parts:
            if part == "[Content_Types].xml":
                continue
            base = posixpath.basename(part)
            extension = base.rsplit(".", 1)[1].lower() if "." in base else ""
            if part_uri(part).lower() not in overrides and extension not in defaults:
                faults.append("%s has no content type" % part)
        if overrides.get("word/document.xml") != MACRO_MAIN:
            faults.append("main document content type %s" % overrides.get("word/document.xml"))

    document = trees.get("word/document.xml")
    main = relationships.get("word/document.xml", {})
    if document is not None:
        for element in document.iter():
            for attribute, value in element.attrib.items():
                if attribute.startswith(R_NS) and value and value not in main:
                    faults.append("word/document.xml: %s names %s, which is no relationship" % (element.tag, value))
        for reference, kind in (("footnoteReference", "footnotes"), ("endnoteReference", "endnotes"),
                                ("commentReference", "comments")):
            held = any(rel_type.endswith("/" + kind) for rel_type, _ in main.values())
            if not held and next(document.iter(W_NS + reference), None) is not None:
                faults.append("word/document.xml has %s but no %s" % (reference, kind))

    if macro_project and "word/vbaProject.bin" in parts:
        with open(macro_project, "rb") as f:
            if f.read() != parts["word/vbaProject.bin"]:
                faults.append("word/vbaProject.bin differs from the original")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def reached(archive, source):
    with zipfile.ZipFile(archive) as package:
        names = set(package.namelist())
        types = ET.fromstring(package.read("[Content_Types].xml"))
        rels_name = posixpath.join(posixpath.dirname(source), "_rels", posixpath.basename(source) + ".rels")
        rels = ET.fromstring(package.read(rels_name)) if rels_name in names else None
    defaults = {d.get("Extension").lower(): d.get("ContentType") for d in types.iter(CT + "Default")}
    overrides = {part_uri(o.get("PartName").lstrip("/")).lower(): o.get("ContentType")
                 for o in types.iter(CT + "Override")}
    for rel in (rels.iter(PKG_REL + "Relationship") if rels is not None else []):
        if rel.get("TargetMode") == "External":
            continue
        target = rel.get("Target")
        base = "" if target.startswith("/") else posixpath.dirname(source)
        part = posixpath.normpath(posixpath.join(base, target.lstrip("/")))
        extension = part.rsplit(".", 1)[1].lower() if "." in posixpath.basename(part) else ""
        content_type = overrides.get(part_uri(part).lower(), defaults.get(extension, ""))
        print("%s\t%s\t%s" % (part_uri(part), rel.get("Type"), content_type))
    return 0


TEXT_NS = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
# Elements inside a line of text that do not part words.
INLINE = {TEXT_NS + name for name in ("span", "a", "bookmark", "bookmark-start", "bookmark-end",
                                     "soft-page-break", "reference-mark", "reference-mark-start",
                                     "reference-mark-end")}


def odt_text(odt):
    with zipfile.ZipFile(odt) as package:
        root = ET.fromstring(package.read("content.xml"))
    body = root.find("{urn:oasis:names:tc:opendocument:xmlns:office:1.0}body")
    pieces = []

    def walk(element):
        apart = element.tag not in INLINE
        if apart:
            pieces.append(" ")
        pieces.append(element.text or "")
        for child in element:
            walk(child)
            pieces.append(child.tail or "")
        if apart:
            pieces.append(" ")

    walk(body)
    sys.stdout.write("".join(pieces))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "text":
        sys.exit(odt_text(sys.argv[2]))
    if sys.argv[1] == "reached":
        sys.exit(reached(sys.argv[2], sys.argv[3]))
    if sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:4]))
    if sys.argv[1] == "make":
        make(*sys.argv[2:5])
        sys.exit(0)
    sys.exit(read(*sys.argv[2:4]))
