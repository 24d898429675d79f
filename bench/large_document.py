#!/usr/bin/env python3
"""Writes a large macro-enabled package for the preview benchmarks: the
parts, pictures and Word's attributes of the test fixtures
(tests/fixtures/make_docm.py, imported), around a long body of one of two
kinds.

usage:
  large_document.py OUT KIND FIXTURES_DIR

KIND:
  manual  a 68,000-paragraph manual of about 17 MB: chapters under
          headings, short paragraphs of text pasted with its font and size
          (Word then writes them on every run), list items, centred
          captions, a 4 x 3 table every 80 paragraphs, 30 pictures
  runs    40 MB of paragraphs of formatted runs: several runs to a
          paragraph, each with its own font, size, colour, bold or italic
          and highlight, spelling marks between them, a table every 60
          paragraphs, 30 pictures
"""
import sys


def main():
    out, kind, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, fixtures)
    import make_docm as m

    class Args:
        paragraphs = 0
        pictures = "png:10,jpeg:20"
        media = []
        media_name = []
        picture_size = "400x300"
        mixed_text = False
        order = "word"
        seed = 29
        add_paragraph = []

    args = Args()
    # The fixture's parts, whose body is then replaced by the long one.
    parts, _ = m.package_parts(args)
    pictures = [(name[len("word/media/"):], data) for name, data in parts if name.startswith("word/media/")]
    _, picture_rels = m.document_rels(pictures)
    words = m.Words(args.seed)
    ids = m.Ids(args.seed)
    body = m.Body(words, ids)
    pasted = '<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="22"/>'
    fonts = ("Calibri", "Cambria", "Arial", "Georgia")
    colours = ("1F497D", "C00000", "000000", "4F6228")

    def manual_paragraph(i):
        if i % 40 == 0:
            text = words.sentence(2, 5)
            return body.paragraph([body.run(text, '<w:rFonts w:ascii="Cambria" w:hAnsi="Cambria"/><w:b/>'
                                                  '<w:color w:val="365F91"/><w:sz w:val="32"/>')],
                                  '<w:pStyle w:val="Heading1"/>', text)
        if i % 7 == 3:
            text = words.sentence(2, 6)
            return body.paragraph([body.run(text, pasted)], '<w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl '
                                  'w:val="0"/><w:numId w:val="1"/></w:numPr>', text)
        if i % 23 == 11:
            text = words.sentence(3, 6)
            return body.paragraph([body.run(text, pasted + "<w:i/>")], '<w:jc w:val="center"/>', text)
        a = words.sentence(1, 6)
        if i % 3:
            # Text typed in the document takes its font and size from the styles.
            return body.paragraph([body.run(a, pasted if i % 3 == 1 else "")], "", a)
        b = words.sentence(1, 3)
        return body.paragraph([body.run(a + " ", pasted), body.run(b, pasted + "<w:b/>")], "", a + " " + b)

    def runs_paragraph(i):
        runs = []
        texts = []
        for r in range(3 + i % 4):
            text = words.sentence(3, 9)
            props = '<w:rFonts w:ascii="%s" w:hAnsi="%s"/>' % (fonts[(i + r) % 4], fonts[(i + r) % 4])
            props += "<w:b/>" if r % 3 == 1 else "<w:i/>" if r % 3 == 2 else ""
            props += '<w:color w:val="%s"/><w:sz w:val="%d"/><w:szCs w:val="%d"/>' % (
                colours[(i + r) % 4], 20 + 2 * (r % 3), 20 + 2 * (r % 3))
            if (i + r) % 9 == 0:
                props += '<w:highlight w:val="yellow"/>'
            runs.append(body.run(text + " ", props))
            if r == 1:
                runs.append('<w:proofErr w:type="spellStart"/>')
            if r == 2:
                runs.append('<w:proofErr w:type="spellEnd"/>')
            texts.append(text)
        return body.paragraph(runs, '<w:spacing w:after="120"/>', " ".join(texts))

    def table(rows, cols):
        out = ['<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/></w:tblPr>'
               '<w:tblGrid>%s</w:tblGrid>' % ('<w:gridCol w:w="3116"/>' * cols)]
        for _ in range(rows):
            out.append('<w:tr %s>' % ids.para().split(" w:rsidR=")[0])
            for _ in range(cols):
                text = words.sentence(1, 4)
                out.append('<w:tc><w:tcPr><w:tcW w:w="3116" w:type="dxa"/></w:tcPr>%s</w:tc>'
                           % body.paragraph([body.run(text, pasted)], "", text))
            out.append("</w:tr>")
        out.append("</w:tbl>")
        return "".join(out)

    if kind == "manual":
        paragraphs, target, make, table_every = 59000, None, manual_paragraph, 80
    elif kind == "runs":
        paragraphs, target, make, table_every = None, 40_000_000, runs_paragraph, 60
    else:
        sys.exit("unknown kind: " + kind)

    pieces = []
    size = 0
    remaining = list(picture_rels)
    picture_every = (paragraphs or target // 700) // (len(remaining) + 1)
    i = 0
    while (paragraphs is not None and i < paragraphs) or (target is not None and size < target):
        piece = make(i)
        if i % table_every == table_every - 1:
            piece += table(4, 3)
        if remaining and i % picture_every == picture_every - 1:
            rel_id, number = remaining.pop(0)
            piece += body.picture_paragraph(rel_id, number)
        pieces.append(piece)
        size += len(piece)
        i += 1
    sect = ('<w:sectPr %s><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440"'
            ' w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>') % ids.run()
    document = (m.HEAD + m.root_start("w:document", m.ALL_PREFIXES, "w14 w15 wp14") + "<w:body>" + "".join(pieces)
                + sect + "</w:body></w:document>")

    parts = [(name, document if name == "word/document.xml" else data) for name, data in parts]
    m.write_package(out, parts, False, False)


if __name__ == "__main__":
    main()
