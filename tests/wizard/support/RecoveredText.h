#pragma once

// What a user finds of a damaged document's text: in the preview pane, and
// in what a save wrote (read by tests/wizard/check_saved.py, whose path the
// test program gets as TRELVANE_SAVE_CHECKER).

#include "platform/ui/ListCtrl.h"
#include "tests/support/DocmFixture.h"
#include "tests/wizard/support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace testing_support {

// The first column of a list control, row by row.
inline std::vector<std::string> ListColumn(const ui::ListCtrl& list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back(list.GetItemText(i, 0));
    return rows;
}

// "Image1", "Image2", ... for count thumbnails, each followed by suffix.
inline std::vector<std::string> NumberedImageLabels(std::size_t count, const std::string& suffix = "")
{
    std::vector<std::string> labels;
    for (std::size_t i = 1; i <= count; ++i)
        labels.push_back("Image" + std::to_string(i) + suffix);
    return labels;
}

// Output folder names: "REPORT.DOCM(MAR-05-2026)(02-07-09-PM)" for one file
// and "REPORT.DOCMMAR-05-2026(02-07-09-PM)" for a list entry, with " (n)"
// when the name was taken; the first group is the source's name, upper-cased.
inline const std::regex kSingleOutputFolder(R"((.*)\([A-Z]{3}-\d\d-\d{4}\)\(\d\d-\d\d-\d\d-[AP]M\)( \(\d+\))?)");
inline const std::regex kListOutputFolder(R"((.*)[A-Z]{3}-\d\d-\d{4}\(\d\d-\d\d-\d\d-[AP]M\)( \(\d+\))?)");

// Where MakeSource puts the body's text of source: beside it, under its name
// and ".txt" (a name too long for that gets a name of its own).
inline std::filesystem::path ExpectedText(const std::filesystem::path& source)
{
    const std::string name = source.filename().string();
    if (name.size() + 4 <= 255)
        return source.string() + ".txt";
    return source.parent_path() / ("text of " + std::to_string(std::hash<std::string>{}(name)) + ".txt");
}

// A damaged package as crashes leave them at folder/name (the folder made
// when missing), written with the fixture generator's options and seed; its
// body's text goes to ExpectedText.
inline std::filesystem::path MakeSource(const std::filesystem::path& folder, const std::string& name, int seed,
                                        std::vector<std::string> options = {"--damage", "cut-and-truncate"})
{
    std::filesystem::create_directories(folder);
    std::filesystem::path path = folder / name;
    options.push_back("--seed");
    options.push_back(std::to_string(seed));
    MakeDocm(path, options, ExpectedText(path));
    return path;
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The expected words appear in shown in their order. How much of a damaged
// package's text survives is the salvage's and the engine's business (their
// own tests hold it), so a few words may be missing here; a page that is
// empty, scrambled or another document's loses far more.
inline ::testing::AssertionResult WordsInOrder(const std::vector<std::string>& expectedLines, const std::string& shown)
{
    const std::vector<std::string> words = Words(shown);
    std::size_t at = 0;
    std::size_t expected = 0;
    std::vector<std::string> missing;
    for (const std::string& line : expectedLines) {
        for (const std::string& word : Words(line)) {
            ++expected;
            auto found = std::find(words.begin() + static_cast<std::ptrdiff_t>(at), words.end(), word);
            if (found == words.end()) {
                missing.push_back(word);
                continue;
            }
            at = static_cast<std::size_t>(found - words.begin()) + 1;
        }
    }
    std::string list;
    for (std::size_t i = 0; i < missing.size() && i < 12; ++i)
        list += " " + missing[i];
    if (expected == 0 || missing.size() * 20 > expected)
        return ::testing::AssertionFailure() << missing.size() << " of " << expected
                                             << " words missing or out of order:" << list;
    return ::testing::AssertionSuccess() << expected - missing.size() << " of " << expected << " words in order";
}

// The text a preview pane shows, as its engine reads it.
inline std::string PaneText(QWebEngineView* view)
{
    if (!view)
        return "<no pane>";
    auto text = std::make_shared<std::optional<std::string>>();
    view->page()->toPlainText([text](const QString& plain) { *text = plain.toStdString(); });
    PumpUntil([&] { return text->has_value(); }, 10000);
    return text->value_or("<no text>");
}

// The names in a folder (none when it cannot be read).
inline std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

#ifdef TRELVANE_SAVE_CHECKER
// The share of the expected words (expected holds the body's text) that a
// saved output keeps in order: kind "html" for output.html, "package" for a
// rebuilt package, which must open with zipfile and whose document must
// parse. -1, and a test failure, when the output cannot be read so.
inline double Recall(const std::string& kind, const std::filesystem::path& output,
                     const std::filesystem::path& expected)
{
    std::string command = "python3 '" TRELVANE_SAVE_CHECKER "' " + kind + " '" + output.string() + "' '" +
                          expected.string() + "' 2>&1";
    std::string result;
    bool ok = false;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            result += buffer;
        int status = ::pclose(pipe);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok || result.rfind("recall ", 0) != 0) {
        ADD_FAILURE() << output << ": " << result;
        return -1;
    }
    return std::stod(result.substr(7));
}
#endif

} // namespace testing_support
