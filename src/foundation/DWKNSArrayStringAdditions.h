// Lists for speaking: "Anna, Ben and Carl". Any thread.
#pragma once

#include <string>
#include <vector>

// No elements: ""; one: that element; two: joined by lastSeparator; more: all
// but the last joined by separator, then lastSeparator and the last.
std::string componentsJoinedByString(const std::vector<std::string>& components, const std::string& separator,
                                     const std::string& lastSeparator);
