#include "DocxmlTesting.h"

#include <gtest/gtest.h>

namespace {

// The same small document as three producers write it: paragraphs whose
// start tags begin with w:rsidR, with w14:paraId, and bare "<w:p>" with line
// breaks between elements. Every paragraph and every cell must reach the
// page, and the pages must not differ.
class ProducerFixturesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProducerFixturesTest, EveryParagraphAndCellReachesThePage)
{
    testing_support::RunningApplication app;
    const std::string doc = testing_support::ReadFileBytes(std::filesystem::path(DOCXML_TEST_DATA) / GetParam());
    ASSERT_FALSE(doc.empty());
    docxml_testing::EngineOnFile file(doc);
    ASSERT_EQ(file.opened, 1);

    // Only "Sales rose " has properties of its own; the rest takes its look
    // from the styles and gets no declarations.
    EXPECT_EQ(file.Page(), docxml_testing::kPageStart + "<p>Quarterly report</p>"
                           R"(<p><span style="font-weight:Bold;">Sales rose </span>sharply</p>)"
                           "<table border=1><tr><td><p>North</p></td><td><p>120</p></td></tr>"
                           "<tr><td><p>South</p></td><td><p>95</p></td></tr></table>"
                           "<p>End of report</p></body> </html>");
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerFixturesTest,
                         ::testing::Values("producer_rsid.xml", "producer_paraid.xml", "producer_bare.xml"));

} // namespace
