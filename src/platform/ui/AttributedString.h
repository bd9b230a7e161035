// AttributedString: a UTF-8 text with attributes over ranges of it (fonts,
// colours, underline, paragraph style and any key a client defines), the
// value that attributed labels lay out. Ranges and indices are byte offsets
// into the UTF-8 text; callers keep them on character boundaries.
//
// A plain value: copying it is the phone's immutable copy, mutating a copy
// never changes the original. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Text.h"

namespace platform::ui {

// "Not found" as the phone's ranges say it.
inline constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

struct CharRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const CharRange&) const = default;
};

// The paragraph settings a text layout honours.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    double lineSpacing = 0;
    double lineSpacingAdjustment = 0;
    double lineHeightMultiple = 0;  // 0: the font's own line height
    double firstLineHeadIndent = 0;
    double paragraphSpacingBefore = 0;
    double paragraphSpacing = 0;
    double headIndent = 0;
    double tailIndent = 0;  // > 0: from the leading edge; <= 0: in from the trailing edge
    bool operator==(const ParagraphStyle&) const = default;
};

// Fonts compare by what they are, not by which object holds them.
struct AttributeFont {
    FontRef font;
    bool operator==(const AttributeFont& other) const;
};

using AttributeValue = std::variant<bool, int64_t, double, Color, AttributeFont, ParagraphStyle>;
using Attributes = std::map<std::string, AttributeValue>;

// The attribute keys the text layout reads.
inline constexpr const char* kFontAttributeName = "NSFont";
inline constexpr const char* kForegroundColorAttributeName = "NSForegroundColor";
// true: the run takes the colour of whoever draws it.
inline constexpr const char* kForegroundColorFromContextAttributeName = "NSForegroundColorFromContext";
inline constexpr const char* kUnderlineStyleAttributeName = "NSUnderline";  // bool or number, non-zero: single
inline constexpr const char* kParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* kSuperscriptAttributeName = "NSSuperScript";  // 1 raised, -1 lowered

// Typed reads of one attribute; nothing when it is absent or of another type.
// Numbers read any numeric type (a bool reads as 0 or 1).
std::optional<double> attributeNumber(const Attributes& attributes, const std::string& key);
std::optional<Color> attributeColor(const Attributes& attributes, const std::string& key);
FontRef attributeFont(const Attributes& attributes, const std::string& key = kFontAttributeName);
std::optional<ParagraphStyle> attributeParagraphStyle(const Attributes& attributes);

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, Attributes attributes = {});

    const std::string& string() const { return text_; }
    size_t length() const { return text_.size(); }

    // The attributes at a byte index and, when asked, the longest range around
    // it that carries exactly them. An index at or past the end: none.
    Attributes attributesAt(size_t index, CharRange* effectiveRange = nullptr) const;
    // Runs of equal attributes in order, covering the whole text.
    void enumerateRuns(const std::function<void(CharRange, const Attributes&)>& visit) const;
    void enumerateAttribute(const std::string& key,
                            const std::function<void(CharRange, const AttributeValue*)>& visit) const;

    // Ranges are clipped to the text.
    void setAttributes(const Attributes& attributes, CharRange range);
    // Adds (replacing the same keys) over the range.
    void addAttributes(const Attributes& attributes, CharRange range);
    void addAttribute(const std::string& key, AttributeValue value, CharRange range);
    void removeAttribute(const std::string& key, CharRange range);

    AttributedString substring(CharRange range) const;
    void append(const AttributedString& other);
    void deleteCharacters(CharRange range);

    bool operator==(const AttributedString& other) const;

private:
    struct Run {
        size_t start;
        Attributes attributes;
    };
    size_t runEnd(size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].start : text_.size(); }
    // Makes a run start at `index` (inside the text); returns its position.
    size_t split(size_t index);
    void coalesce();
    template <typename Change>
    void changeRange(CharRange range, Change change);

    std::string text_;
    std::vector<Run> runs_;  // sorted; the first starts at 0 when the text is not empty
};

}  // namespace platform::ui
