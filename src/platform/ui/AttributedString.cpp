/*
 * Text with attributes stored as runs, each holding only its start offset and its attributes and
 * reaching to the start of the next. The runs are sorted, the first starts at 0, and empty text
 * has none. Range edits split runs at both borders, change those between, and then coalesce equal
 * neighbours; lookups and comparison rely on that form. Offsets count std::string elements, that
 * is bytes, so a range can cut through a multi-byte UTF-8 character.
 */
#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/ui/Font.h"

namespace platform::ui {

bool AttributeFont::operator==(const AttributeFont& other) const {
    // Settles the same object and two null fonts; below, fonts in separate objects are equal when
    // their contents are.
    if (font == other.font) return true;
    return font && other.font && *font == *other.font;
}

// Reads bool, integer and double alike: true gives 1.0 and the integer 3 gives 3.0. A missing key
// and a value of another type both give nullopt.
std::optional<double> attributeNumber(const Attributes& attributes, const std::string& key) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return std::nullopt;
    if (auto* b = std::get_if<bool>(&it->second)) return *b ? 1.0 : 0.0;
    if (auto* i = std::get_if<int64_t>(&it->second)) return double(*i);
    if (auto* d = std::get_if<double>(&it->second)) return *d;
    return std::nullopt;
}

std::optional<Color> attributeColor(const Attributes& attributes, const std::string& key) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return std::nullopt;
    if (auto* c = std::get_if<Color>(&it->second)) return *c;
    return std::nullopt;
}

// Null can mean a missing key, a value of another type or a stored null font.
FontRef attributeFont(const Attributes& attributes, const std::string& key) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return nullptr;
    if (auto* f = std::get_if<AttributeFont>(&it->second)) return f->font;
    return nullptr;
}

std::optional<ParagraphStyle> attributeParagraphStyle(const Attributes& attributes) {
    auto it = attributes.find(kParagraphStyleAttributeName);
    if (it == attributes.end()) return std::nullopt;
    if (auto* p = std::get_if<ParagraphStyle>(&it->second)) return *p;
    return std::nullopt;
}

AttributedString::AttributedString(std::string text, Attributes attributes) : text_(std::move(text)) {
    // Empty text gets no run, so the attributes passed with it are dropped and do not apply to
    // text appended later.
    if (!text_.empty()) runs_.push_back({0, std::move(attributes)});
}

Attributes AttributedString::attributesAt(size_t index, CharRange* effectiveRange) const {
    // Past the last character there are no attributes, and the effective range is empty at the end
    // of the text.
    if (index >= text_.size()) {
        if (effectiveRange) *effectiveRange = {text_.size(), 0};
        return {};
    }
    // Finds the first run starting after the index; the one before it holds the index. With starts
    // 0, 5 and 9, index 5 finds the run at 9 and so gives run 1. As the first run starts at 0, the
    // subtraction cannot go below zero.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index, [](size_t i, const Run& r) { return i < r.start; });
    const size_t i = size_t(it - runs_.begin()) - 1;
    if (effectiveRange) *effectiveRange = {runs_[i].start, runEnd(i) - runs_[i].start};
    return runs_[i].attributes;
}

void AttributedString::enumerateRuns(const std::function<void(CharRange, const Attributes&)>& visit) const {
    for (size_t i = 0; i < runs_.size(); ++i) visit({runs_[i].start, runEnd(i) - runs_[i].start}, runs_[i].attributes);
}

void AttributedString::enumerateAttribute(const std::string& key,
                                          const std::function<void(CharRange, const AttributeValue*)>& visit) const {
    // Neighbouring runs with the same value of this key are one range.
    size_t start = 0;
    // Points into runs_, so the visitor must not change this string during the walk.
    const AttributeValue* current = nullptr;
    for (size_t i = 0; i < runs_.size(); ++i) {
        auto it = runs_[i].attributes.find(key);
        const AttributeValue* value = it == runs_[i].attributes.end() ? nullptr : &it->second;
        // Two runs that both lack the key also count as the same. If runs at 0 and 4 share a font,
        // differ in colour, and the run at 8 has no font, the font key yields one range from 0 to
        // 8 and then one with null.
        const bool same = i > 0 && ((!value && !current) || (value && current && *value == *current));
        if (i > 0 && !same) {
            visit({start, runs_[i].start - start}, current);
            start = runs_[i].start;
        }
        current = value;
    }
    if (!runs_.empty()) visit({start, text_.size() - start}, current);
}

// Makes a run start exactly at index and returns its position: with starts 0 and 5, split(3) gives
// 0, 3, 5 and returns 1. Needs at least one run and an index inside the text.
size_t AttributedString::split(size_t index) {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index, [](size_t i, const Run& r) { return i < r.start; });
    const size_t i = size_t(it - runs_.begin()) - 1;
    if (runs_[i].start == index) return i;
    runs_.insert(runs_.begin() + long(i) + 1, Run{index, runs_[i].attributes});
    return i + 1;
}

// Walks the sorted runs once, dropping those that start at or beyond the end of the text.
void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.start >= text_.size()) break;
        // Skipping the run is enough to join it, since the previous one then reaches to the next
        // start.
        if (!merged.empty() && merged.back().attributes == run.attributes) continue;
        // Two runs with one start mean that the earlier is empty, so the later replaces it.
        if (!merged.empty() && merged.back().start == run.start) {
            merged.back() = std::move(run);
            continue;
        }
        merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

// Applies change to exactly the characters in the range. For six characters in one run and the
// range {2, 2}, the splits leave starts 0, 2 and 4, and only the run at 2 is changed.
template <typename Change>
void AttributedString::changeRange(CharRange range, Change change) {
    const size_t start = std::min(range.location, text_.size());
    // An end smaller than the location means the sum wrapped round; such a range reaches to the
    // end of the text.
    const size_t end = std::min(range.end() < range.location ? text_.size() : range.end(), text_.size());
    if (start >= end) return;
    size_t first = split(start);
    // Splitting at the end of the text would add an empty run, so the run count is used instead.
    // This comes after the first split, which shifts the later positions.
    size_t last = end < text_.size() ? split(end) : runs_.size();
    for (size_t i = first; i < last; ++i) change(runs_[i].attributes);
    coalesce();
}

void AttributedString::setAttributes(const Attributes& attributes, CharRange range) {
    changeRange(range, [&](Attributes& a) { a = attributes; });
}

void AttributedString::addAttributes(const Attributes& attributes, CharRange range) {
    changeRange(range, [&](Attributes& a) {
        for (const auto& [key, value] : attributes) a[key] = value;
    });
}

void AttributedString::addAttribute(const std::string& key, AttributeValue value, CharRange range) {
    // Copied, not moved, because the change may run for several runs.
    changeRange(range, [&](Attributes& a) { a[key] = value; });
}

void AttributedString::removeAttribute(const std::string& key, CharRange range) {
    changeRange(range, [&](Attributes& a) { a.erase(key); });
}

AttributedString AttributedString::substring(CharRange range) const {
    AttributedString out;
    const size_t start = std::min(range.location, text_.size());
    const size_t end = std::min(std::max(start, range.end()), text_.size());
    out.text_ = text_.substr(start, end - start);
    for (size_t i = 0; i < runs_.size(); ++i) {
        // The overlap of the run with the wanted range, then shifted to the new origin: starts 0
        // and 5 with the range {3, 4} become 0 and 2.
        const size_t s = std::max(start, runs_[i].start), e = std::min(end, runEnd(i));
        if (s < e) out.runs_.push_back({s - start, runs_[i].attributes});
    }
    return out;
}

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows, as it moves the added runs behind the present ones; coalesce
    // then joins equal attributes at the seam.
    const size_t offset = text_.size();
    text_ += other.text_;
    for (const auto& run : other.runs_) runs_.push_back({run.start + offset, run.attributes});
    coalesce();
}

void AttributedString::deleteCharacters(CharRange range) {
    const size_t start = std::min(range.location, text_.size());
    const size_t end = std::min(std::max(start, range.end()), text_.size());
    if (start == end) return;
    // The tail must be copied out before this string is overwritten with its own head.
    AttributedString tail = substring({end, text_.size() - end});
    *this = substring({0, start});
    append(tail);
}

// Compares run by run, which works because edits leave equal neighbours merged; the same
// attributes cut up differently would compare unequal.
bool AttributedString::operator==(const AttributedString& other) const {
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].start != other.runs_[i].start || runs_[i].attributes != other.runs_[i].attributes) return false;
    return true;
}

}  // namespace platform::ui
