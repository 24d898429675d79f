/*
 * Checks how PruneTableMarkers trims the marker list that ScanMarkers builds, on bodies assembled
 * from the small string helpers P, Cell, Row, Table and WithoutEnd. Pruned runs the scan and then
 * the prune on a fresh engine and returns the markers as name and offset pairs, and NamesOf keeps
 * only the names for comparing sequences. Fixed cases cover whole, nested, cut and end-tag-less
 * tables. An offset test pins where TableStart and TableEnd land, and a seeded random test checks
 * sound and truncated bodies against invariants. The last test drives the engine directly with the
 * running flag clear.
 */
#include "DocxmlTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using docxml_testing::Document;
using docxml_testing::EngineOnFile;
using docxml_testing::MarkerList;
using docxml_testing::MarkersOf;
using Names = std::vector<std::string>;

// Builds a complete paragraph with one run. The text is inserted as it stands, unescaped, so
// callers pass only markup-free text such as "A" or "later cell".
std::string P(std::string_view text)
{
    return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

// Wraps content in a cell whose properties element is empty. The callers' content always ends with
// a paragraph, as word processors write cells.
std::string Cell(std::string_view content)
{
    return "<w:tc><w:tcPr/>" + std::string(content) + "</w:tc>";
}

std::string Row(std::string_view cells)
{
    return "<w:tr>" + std::string(cells) + "</w:tr>";
}

// Puts an empty w:tblPr ahead of the rows, so the first row does not directly follow the table's
// start tag.
std::string Table(std::string_view rows)
{
    return "<w:tbl><w:tblPr/>" + std::string(rows) + "</w:tbl>";
}

// A table whose end tag damage lost.
std::string WithoutEnd(const std::string& table)
{
    // Drops the last 8 bytes, the length of "</w:tbl>", so the argument must end with that tag.
    // For a Table(...) result, the string then ends with its last "</w:tr>".
    return table.substr(0, table.size() - 8);
}

// The markers of a document, scanned and pruned.
MarkerList Pruned(std::string_view document)
{
    // Each call gets its own running application and engine, so no markers carry over from one
    // case to the next. ScanMarkers must run first, because PruneTableMarkers works on the list it
    // leaves.
    testing_support::RunningApplication app;
    EngineOnFile file(document);
    file.engine.ScanMarkers();
    file.engine.PruneTableMarkers();
    return MarkersOf(file.engine);
}

// Keeps only the names, in scan order, so the cases can compare sequences without caring about
// offsets.
Names NamesOf(const MarkerList& markers)
{
    Names names;
    for (const auto& marker : markers)
        names.push_back(marker.first);
    return names;
}

TEST(PruneTableMarkersTest, ATableEndsAtItsOwnEndTagOrAfterItsLastCompleteRowOrCell)
{
    // A two-by-two table whose cells each hold one complete paragraph.
    const std::string table = Table(Row(Cell(P("A")) + Cell(P("B"))) + Row(Cell(P("C")) + Cell(P("D"))));
    // The outer table's second cell holds paragraph B, the whole inner table and a self-closing
    // paragraph. A third cell and a second row follow, so the inner table's end must not be taken
    // as the outer one's.
    const std::string nested =
        Table(Row(Cell(P("A")) + Cell(P("B") + table + "<w:p/>") + Cell(P("later cell"))) + Row(Cell(P("later row"))));
    struct Case {
        const char* what;
        std::string body;
        Names pruned;
    };
    // Each case lists the names left after pruning, in order. A kept table contributes only
    // TableStart and TableEnd, because every marker inside it is removed.
    const Case cases[] = {
        {"a whole table between paragraphs", P("x") + table + P("y"),
         {"ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
        {"a table nested in a cell: the outer table ends at its own end, its later cells and rows inside it",
         nested + P("y"), {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
        {"the end tag lost before a paragraph: the table ends after its last row, the paragraph is the body's",
         WithoutEnd(table) + P("y"), {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
        {"the end tag lost before another table: two tables, the paragraph between them the body's",
         WithoutEnd(table) + P("y") + table,
         {"TableStart", "TableEnd", "ParaStart", "ParaEnd", "TableStart", "TableEnd"}},
        {"cut inside a row: the table ends after its last complete cell, a cut cell's paragraph is the body's",
         "<w:tbl>" + Row(Cell(P("A")) + Cell(P("B"))) + "<w:tr>" + Cell(P("C")) + "<w:tc>" + P("cut"),
         {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
        {"cut before any cell is complete: no table, its paragraphs the body's",
         "<w:tbl><w:tr><w:tc>" + P("A") + P("B"), {"ParaStart", "ParaEnd", "ParaStart", "ParaEnd"}},
        {"a nested table that lost its end tag ends where its cell does; the outer table goes on",
         Table(Row(Cell(P("A") + WithoutEnd(Table(Row(Cell(P("in"))))) + "<w:p/>") + Cell(P("B")))) + P("y"),
         {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
        // (In scan order, 25 bytes before it: ahead of the paragraph end before it.)
        {"tables whose last cells placeholders left open: each ends after its last complete row, "
         "the paragraphs between them are the body's",
         "<w:tbl>" + Row(Cell(P("A"))) + "<w:tr><w:tc>????" + P("x") + "<w:tbl>" + Row(Cell(P("B"))) +
             "<w:tr><w:tc>????" + P("y") + table,
         {"TableStart", "TableEnd", "ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart", "ParaEnd",
          "TableStart", "TableEnd"}},
        {"an end tag without a table stays", P("x") + "</w:tbl>" + P("y"),
         {"ParaStart", "TableEnd", "ParaEnd", "ParaStart", "ParaEnd"}},
    };
    // The case's description goes into the failure message, so a mismatch shows which body failed.
    for (const Case& c : cases)
        EXPECT_EQ(NamesOf(Pruned(Document(c.body))), c.pruned) << c.what;
}

TEST(PruneTableMarkersTest, TheTableEndHasTheOffsetOfItsTagOrOfWhereTheLostOneBelonged)
{
    const std::string table = Table(Row(Cell(P("A"))));
    // A paragraph straight after the table: its start marker comes before
    // the table's end marker in scan order, and is kept after it.
    const std::string whole = Document(P("x") + table + P("y"));
    // Offsets are byte positions in the whole document as Document wraps it, not in the body
    // string alone.
    const int start = static_cast<int>(whole.find("<w:tbl>"));
    const int end = static_cast<int>(whole.find("</w:tbl>"));
    const int after = static_cast<int>(whole.find("<w:p>", end));
    const MarkerList pruned = Pruned(whole);
    ASSERT_EQ(pruned.size(), 6u);
    // TableStart lies 18 bytes before "<w:tbl>", and TableEnd lies 25 bytes before "</w:tbl>".
    // These are the same shifts that ShiftOf applies in RepairedDocumentTest.
    EXPECT_EQ(pruned[2], (std::pair<std::string, int>("TableStart", start - 18)));
    EXPECT_EQ(pruned[3], (std::pair<std::string, int>("TableEnd", end - 25)));
    // A ParaStart offset is its "<w:p>" tag's own position, with no shift; after is the first
    // "<w:p>" past the table's end tag.
    EXPECT_EQ(pruned[4], (std::pair<std::string, int>("ParaStart", after)));

    const std::string lost = Document(P("x") + WithoutEnd(table) + P("y"));
    // Adding 7, the length of "</w:tr>", gives the byte just after the last row. The TableEnd
    // marker then sits 25 bytes before that point, as if "</w:tbl>" stood there. For example, if
    // "</w:tr>" starts at 200, rowEnd is 207 and the marker's offset is 182.
    const int rowEnd = static_cast<int>(lost.find("</w:tr>")) + 7;
    EXPECT_EQ(Pruned(lost)[3], (std::pair<std::string, int>("TableEnd", rowEnd - 25)));
}

// Bodies of paragraphs and tables nested up to three deep, each cell ending
// with a paragraph as word processors write them; top holds the body's own
// markers once pruned.
std::string RandomBody(std::mt19937& random, int depth, Names& top)
{
    std::string body;
    // Each level holds one to four items, and each item ends with a paragraph, so neither a body
    // nor a cell ever ends with a table.
    const int items = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < items; ++i) {
        // A table comes with odds of one in three, and only while depth is below 3, so nesting
        // stops at three levels.
        if (depth < 3 && random() % 3 == 0) {
            // Markers of nested bodies go to inner, which is discarded, because pruning leaves
            // none of them at this level.
            Names inner;
            std::string rows;
            // The bound calls random() again on every check. The first check always passes,
            // because 0 is less than 1 plus any remainder, so each table gets at least one row and
            // each row at least one cell.
            for (unsigned r = 0; r < 1 + random() % 3; ++r) {
                std::string cells;
                for (unsigned c = 0; c < 1 + random() % 3; ++c)
                    cells += Cell(RandomBody(random, depth + 1, inner) + "<w:p/>");
                rows += Row(cells);
            }
            body += Table(rows);
            // Only the outer table's pair is recorded for this level.
            top.insert(top.end(), {"TableStart", "TableEnd"});
        }
        body += P("t");
        top.insert(top.end(), {"ParaStart", "ParaEnd"});
    }
    return body;
}

TEST(PruneTableMarkersTest, OnSoundAndCutDocumentsEveryTableKeepsItsPlaceAndNothingInsideIt)
{
    // The fixed seed 11 gives the same 200 bodies on every run, so a failing body can be
    // reproduced from the printed text.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Names top;
        const std::string sound = Document(RandomBody(random, 0, top));
        EXPECT_EQ(NamesOf(Pruned(sound)), top) << sound;
        // Cut anywhere, as a truncated package leaves the body: every table
        // left is followed by its end, and holds whole rows and cells only;
        // no paragraph marker is left inside one.
        const std::string cut = sound.substr(0, random() % sound.size());
        const MarkerList pruned = Pruned(cut);
        std::vector<std::pair<int, int>> tableRanges;
        for (std::size_t k = 0; k < pruned.size(); ++k) {
            if (k > 0) {
                // Pruned markers must be in non-decreasing offset order.
                EXPECT_LE(pruned[k - 1].second, pruned[k].second) << cut;
            }
            if (pruned[k].first != "TableStart")
                continue;
            // A kept TableStart must be followed directly by its TableEnd, with no marker left
            // between them.
            ASSERT_LT(k + 1, pruned.size()) << cut;
            ASSERT_EQ(pruned[k + 1].first, "TableEnd") << cut;
            // Adding back 18 and 25 gives the position of "<w:tbl>" and the point where "</w:tbl>"
            // stands or belonged.
            const int first = pruned[k].second + 18;
            const int end = pruned[k + 1].second + 25;
            tableRanges.emplace_back(first, end);
            const std::string held = cut.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
            // What the table holds must end with a complete row or cell, never partway through
            // one.
            EXPECT_TRUE(held.ends_with("</w:tr>") || held.ends_with("</w:tc>")) << held;
        }
        for (const auto& [name, offset] : pruned) {
            if (name != "ParaStart" && name != "ParaEnd")
                continue;
            // A ParaEnd's offset is 12 bytes before its "</w:p>", so adding 12 gives the tag's
            // position; ParaStart offsets are already tag positions.
            const int tag = name == "ParaEnd" ? offset + 12 : offset;
            for (const auto& [first, end] : tableRanges)
                EXPECT_FALSE(tag >= first && tag < end) << name << " at " << tag << " in " << cut;
        }
    }
}

TEST(PruneTableMarkersTest, ReportsOnlyTheRangeAndStopsWhenTheFlagIsClear)
{
    testing_support::RunningApplication app;
    testing_support::ProgressRecorder progress;
    // The flag is cleared before the prune, so the engine should report and then do nothing more.
    app.m_bRunning = 0;
    DocumentXml engine;
    engine.m_hProgressWnd = &progress;
    // A full prune would drop the paragraph pair inside this table. The list staying unchanged
    // shows that the prune returned early.
    engine.m_markers = {{MarkerName::TableStart, 10}, {MarkerName::ParaStart, 20}, {MarkerName::ParaEnd, 30},
                        {MarkerName::TableEnd, 40}};
    engine.PruneTableMarkers();
    EXPECT_EQ(MarkersOf(engine), (MarkerList{{"TableStart", 10}, {"ParaStart", 20}, {"ParaEnd", 30}, {"TableEnd", 40}}));
    // Only the range 0 to 100 and position 0 are sent, with no further progress steps.
    EXPECT_THAT(progress.Messages(), ::testing::ElementsAre(testing_support::RecordedMessage{WM_PROGRESS_SETRANGE, 0, 100},
                                                            testing_support::RecordedMessage{WM_PROGRESS_SETPOS, 0, 0}));
}

} // namespace
