#include "DocxmlTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using Names = std::vector<std::string>;

Names Prune(const Names& names, testing_support::ProgressRecorder* progress = nullptr)
{
    DocumentXml engine;
    engine.m_hProgressWnd = progress;
    int offset = 0;
    for (const std::string& name : names)
        engine.m_markers.push_back(Marker{name, offset += 10});
    engine.PruneTableMarkers();
    Names left;
    for (const Marker& marker : engine.m_markers)
        left.push_back(marker.name);
    return left;
}

TEST(PruneTableMarkersTest, RemovesWhatLiesBetweenATableStartAndTheFirstTableEndAfterIt)
{
    testing_support::RunningApplication app;
    struct Case {
        Names markers;
        Names pruned;
    };
    const Case cases[] = {
        {{}, {}},
        {{"TableStart", "ParaStart", "ParaEnd", "TableEnd"}, {"TableStart", "TableEnd"}},
        // No table end: the last marker always stays.
        {{"TableStart", "ParaStart", "ParaEnd"}, {"TableStart", "ParaEnd"}},
        {{"ParaStart", "ParaEnd", "TableStart"}, {"ParaStart", "ParaEnd", "TableStart"}},
        // A table nested in a cell: the outer start pairs with the inner end;
        // the outer table's later paragraphs and its end stay.
        {{"TableStart", "ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart",
          "ParaEnd", "TableEnd"},
         {"TableStart", "TableEnd", "ParaStart", "ParaEnd", "TableEnd"}},
        // Paragraphs around and between tables are left alone.
        {{"ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart", "ParaEnd",
          "TableStart", "ParaStart", "ParaEnd", "TableEnd"},
         {"ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart", "ParaEnd", "TableStart", "TableEnd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Prune(c.markers), c.pruned) << ::testing::PrintToString(c.markers);
}

// The pruning walk done literally: remove one marker at a time, reading the
// list's size again at every step.
Names ReferencePrune(Names markers)
{
    for (std::size_t k = 0; !markers.empty() && k != markers.size() - 1; ++k) {
        if (markers[k] != "TableStart")
            continue;
        while (markers[k + 1] != "TableEnd" && k + 2 < markers.size())
            markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
    return markers;
}

TEST(PruneTableMarkersTest, MatchesTheMarkerByMarkerWalkOnAnyList)
{
    testing_support::RunningApplication app;
    static const char* const names[] = {"ParaStart", "ParaEnd", "TableStart", "TableEnd"};
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        Names markers(random() % 24);
        for (std::string& name : markers)
            name = names[random() % 4];
        EXPECT_EQ(Prune(markers), ReferencePrune(markers)) << ::testing::PrintToString(markers);
    }
}

TEST(PruneTableMarkersTest, KeepsOffsetsOfTheMarkersItLeaves)
{
    testing_support::RunningApplication app;
    DocumentXml engine;
    engine.m_markers = {{"TableStart", 5}, {"ParaStart", 30}, {"ParaEnd", 40}, {"TableEnd", 70}, {"ParaStart", 90}};
    engine.PruneTableMarkers();
    EXPECT_EQ(docxml_testing::MarkersOf(engine),
              (docxml_testing::MarkerList{{"TableStart", 5}, {"TableEnd", 70}, {"ParaStart", 90}}));
}

TEST(PruneTableMarkersTest, ReportsOnlyTheRangeAndStopsWhenTheFlagIsClear)
{
    testing_support::RunningApplication app;
    testing_support::ProgressRecorder progress;
    app.m_bRunning = 0;
    const Names markers{"TableStart", "ParaStart", "ParaEnd", "TableEnd"};
    EXPECT_EQ(Prune(markers, &progress), markers);
    EXPECT_THAT(progress.Messages(), ::testing::ElementsAre(testing_support::RecordedMessage{WM_PROGRESS_SETRANGE, 0, 100},
                                                            testing_support::RecordedMessage{WM_PROGRESS_SETPOS, 0, 0}));
}

} // namespace
