#include "tests/support/OrderedRecall.h"

#include <algorithm>
#include <unordered_map>

namespace testing_support {

// Hunt and Szymanski: for every recovered word, the original positions that
// hold it, latest first, each lengthening the best chain ending below it.
double OrderedRecall(const std::vector<std::string>& original, const std::vector<std::string>& recovered)
{
    if (original.empty())
        return 1.0;
    std::unordered_map<std::string, std::vector<int>> positions;
    for (int i = 0; i < static_cast<int>(original.size()); ++i)
        positions[original[static_cast<std::size_t>(i)]].push_back(i);
    std::vector<int> tails; // tails[k]: least original position ending a common chain of k + 1 words
    for (const std::string& word : recovered) {
        const auto found = positions.find(word);
        if (found == positions.end())
            continue;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
            const auto slot = std::lower_bound(tails.begin(), tails.end(), *it);
            if (slot == tails.end())
                tails.push_back(*it);
            else
                *slot = *it;
        }
    }
    return static_cast<double>(tails.size()) / static_cast<double>(original.size());
}

} // namespace testing_support
