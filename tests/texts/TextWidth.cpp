// The width a title takes in the kit's own text layout, for
// scripts/check-string-tables: it reads lines "<regular|bold> <points> <text>"
// (tab-separated) and answers each with the text's width in points, rounded up
// as a button's title rounds it.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            std::fprintf(stderr, "text_width: not \"<regular|bold>\\t<points>\\t<text>\": %s\n", line.c_str());
            return 2;
        }
        const std::string weight = line.substr(0, first);
        const double points = std::stod(line.substr(first + 1, second - first - 1));
        platform::ui::TextStyle style;
        style.font = weight == "bold" ? platform::ui::Font::boldSystemFont(points) : platform::ui::Font::systemFont(points);
        const platform::ui::Size size = platform::ui::measureText(line.substr(second + 1), style, 0);
        std::cout << std::ceil(size.width) << std::endl;
    }
    return 0;
}
