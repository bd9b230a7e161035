// The width a title takes in the kit's own text layout, for
// scripts/check-string-tables. It reads tab-separated lines and answers each
// with one line:
//   "<regular|bold|game> <points> <text>": the text's width (game: the
//   game's own font, as gameFontOfSize gives it) in points on one line,
//   rounded up as a button's title rounds it;
//   "label <regular|bold|game> <points> <width> <height> <lines> <smallest points>
//   <text>": a label of that frame, font and number of lines (0: any), whose
//   font may shrink down to the smallest size, answered "<width> <cut>": the
//   text's width on one line at the full size, and 1 when the label cuts the
//   text short (as it draws it), else 0.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"

namespace {

std::vector<std::string> fields(const std::string& line, size_t count) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < count) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) return {};
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

platform::ui::FontRef fontOf(const std::string& weight, double points) {
    if (weight == "game") return platform::ui::Font::withName(platform::ui::kGameFontName, points);
    return weight == "bold" ? platform::ui::Font::boldSystemFont(points) : platform::ui::Font::systemFont(points);
}

double oneLineWidth(const std::string& text, const platform::ui::FontRef& font) {
    platform::ui::TextStyle style;
    style.font = font;
    return std::ceil(platform::ui::measureText(text, style, 0).width);
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("label\t", 0) == 0) {
            const auto f = fields(line, 8);
            if (f.empty()) {
                std::fprintf(stderr, "text_width: not \"label\\t<weight>\\t<points>\\t<width>\\t<height>\\t<lines>\\t"
                                     "<smallest>\\t<text>\": %s\n", line.c_str());
                return 2;
            }
            const double points = std::stod(f[2]), smallest = std::stod(f[6]);
            auto label = std::make_shared<platform::ui::Label>(
                platform::ui::Rect(0, 0, std::stod(f[3]), std::stod(f[4])));
            label->setFont(fontOf(f[1], points));
            label->setNumberOfLines(std::stoi(f[5]));
            if (smallest < points) {
                label->setAdjustsFontSizeToFitWidth(true);
                label->setMinimumFontSize(smallest);
            }
            label->setText(f[7]);
            std::cout << oneLineWidth(f[7], label->font()) << ' ' << (label->isTextCutShort() ? 1 : 0) << std::endl;
            continue;
        }
        const auto f = fields(line, 3);
        if (f.empty()) {
            std::fprintf(stderr, "text_width: not \"<regular|bold|game>\\t<points>\\t<text>\": %s\n", line.c_str());
            return 2;
        }
        std::cout << oneLineWidth(f[2], fontOf(f[0], std::stod(f[1]))) << std::endl;
    }
    return 0;
}
