#pragma once

// Ordered word recall: how many of an original text's words a recovered text
// keeps in their order.

#include <string>
#include <vector>

namespace testing_support {

// The longest common subsequence of the two word lists over the length of
// the original; 1.0 for an empty original.
double OrderedRecall(const std::vector<std::string>& original, const std::vector<std::string>& recovered);

} // namespace testing_support
