// The engine's list of run records: records with the same properties share
// one entry of its table, every record keeps its own text and place, and a
// copy is whole by itself.

#include "docxml/DocumentRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

RunProps Props(const char* font, int size, std::uint8_t bold)
{
    RunProps props;
    props.font = font;
    props.color = props.themeColor = props.themeShade = props.highlight = props.underlineStyle = "NULL";
    props.language = "Default";
    props.alignment = "NULL";
    props.size = size;
    props.bold = bold;
    return props;
}

RunRecord Place(std::uint8_t paragraphEnd, std::uint8_t inTable = 0, int row = 0, int column = 0)
{
    RunRecord place;
    place.paragraphEnd = paragraphEnd;
    place.inTable = inTable;
    place.row = row;
    place.column = column;
    return place;
}

struct Expected {
    RunProps props;
    std::string text;
    RunRecord place;
};

void ExpectHolds(const RunList& list, const std::vector<Expected>& expected)
{
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RunView run = list[i];
        EXPECT_EQ(run.props, expected[i].props) << i;
        EXPECT_EQ(run.text, expected[i].text) << i;
        EXPECT_EQ(run.paragraphEnd, expected[i].place.paragraphEnd) << i;
        EXPECT_EQ(run.inTable, expected[i].place.inTable) << i;
        EXPECT_EQ(run.row, expected[i].place.row) << i;
        EXPECT_EQ(run.column, expected[i].place.column) << i;
    }
}

TEST(RunListTest, RecordsShareTheirPropertiesAndKeepTheirOwnTextsAndPlaces)
{
    // Three formats in turn with paragraph ends between them, in the body
    // and in cells, over many blocks of the list; texts of every length.
    const RunProps formats[] = {Props("Arial", 12, 1), Props("Default", 0, 0), Props("Arial", 12, 0)};
    RunList list;
    std::vector<Expected> expected;
    for (int i = 0; i < 3000; ++i) {
        const RunProps& props = i % 4 == 3 ? ParagraphEndProps() : formats[i % 3];
        const std::string text = i % 4 == 3 ? "###" : std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26);
        const RunRecord place = Place(i % 4 == 3, static_cast<std::uint8_t>(i / 1000), i % 5, i % 3);
        list.Append(props, text, place);
        expected.push_back(Expected{props, text, place});
    }
    ExpectHolds(list, expected);
    EXPECT_EQ(list.PropsCount(), 4u);
}

TEST(RunListTest, ATextGrowsAloneWhereItSharedItsBytes)
{
    // The end records share their "###", and so does a run whose text is
    // those three signs; a tab after that run lengthens its text only.
    const RunProps plain = Props("Default", 0, 0);
    RunList list;
    list.Append(ParagraphEndProps(), "###", Place(1));
    list.Append(plain, "a", Place(0));
    list.Append(plain, "###", Place(0));
    list.ExtendLastText('\t');
    list.ExtendLastText('\v');
    list.Append(ParagraphEndProps(), "###", Place(1));
    list.Append(plain, "b", Place(0));
    list.ExtendLastText('\t');
    ExpectHolds(list, {{ParagraphEndProps(), "###", Place(1)},
                       {plain, "a", Place(0)},
                       {plain, "###\t\v", Place(0)},
                       {ParagraphEndProps(), "###", Place(1)},
                       {plain, "b\t", Place(0)}});
}

TEST(RunListTest, ACopyIsWholeWithoutItsOriginal)
{
    auto original = std::make_unique<RunList>();
    original->Append(Props("Arial", 12, 1), "bold", Place(0, 1, 2, 3));
    original->Append(ParagraphEndProps(), "###", Place(1, 1, 2, 3));
    const RunList copy = *original;
    original->Release();
    EXPECT_TRUE(original->empty());
    EXPECT_EQ(original->PropsCount(), 0u);
    original.reset();
    ExpectHolds(copy, {{Props("Arial", 12, 1), "bold", Place(0, 1, 2, 3)},
                       {ParagraphEndProps(), "###", Place(1, 1, 2, 3)}});

    // A released list takes records again as a new one does.
    RunList reused = copy;
    reused.Release();
    reused.Append(Props("Default", 0, 0), "again", Place(0));
    ExpectHolds(reused, {{Props("Default", 0, 0), "again", Place(0)}});
}

} // namespace
