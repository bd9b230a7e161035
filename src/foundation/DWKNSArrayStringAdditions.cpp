/*
 * Joins strings into one phrase, choosing the separator by position: the last element is preceded
 * by lastSeparator, even when there are just two.
 */
#include "foundation/DWKNSArrayStringAdditions.h"

std::string componentsJoinedByString(const std::vector<std::string>& components, const std::string& separator,
                                     const std::string& lastSeparator) {
    std::string joined;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) joined += i + 1 == components.size() ? lastSeparator : separator;
        joined += components[i];
    }
    return joined;
}
