#include "platform/gamekit/service/GameServiceNames.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/uversion.h>

#include "platform/base/Utf8.h"

namespace platform::gamekit {

namespace {

GameServiceError refusal(long code, const std::string& why, long underlying) {
    return GameServiceError{code, why, underlying};
}

// A character a person cannot see, or cannot tell from a plain space.
bool isInvisible(UChar32 c) {
    if (c == ' ') return false;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return true;
    default: break;
    }
    // Hangul fillers, variation selectors, the combining grapheme joiner.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_isUWhiteSpace(c) ||
           c == 0x2800;  // the blank braille pattern
}

const icu::Normalizer2* caseless() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

// Checking is thread-safe on a checker once it is set up.
const USpoofChecker* spoofChecker() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return checker;
}

}  // namespace

std::optional<GameServiceError> unusableAccountName(const std::string& name, long code) {
    if (name.empty() || !isValidUtf8(name)) return refusal(code, "unusable player name", 0);
    if (name.size() > kMaxAccountNameBytes) return refusal(code, "name is too long", kGameServiceNameTooLongCode);
    if (name.front() == ' ' || name.back() == ' ')
        return refusal(code, "name begins or ends with a space", kGameServiceNameInvisibleCode);
    for (char c : name)
        if (uint8_t(c) < 0x20 || c == 0x7f)
            return refusal(code, "name holds a control character", kGameServiceNameInvisibleCode);
    return std::nullopt;
}

std::optional<GameServiceError> unusableNewAccountName(const std::string& name, long code) {
    if (auto basic = unusableAccountName(name, code)) return basic;
    if (name.find("  ") != std::string::npos)
        return refusal(code, "name holds two spaces in a row", kGameServiceNameInvisibleCode);
    for (size_t i = 0; i < name.size();)
        if (isInvisible(UChar32(decodeUtf8(name, i))))
            return refusal(code, "name holds a character that cannot be seen", kGameServiceNameInvisibleCode);
    return std::nullopt;
}

std::string accountNameKey(const std::string& name) {
    const icu::Normalizer2* normalizer = caseless();
    if (!normalizer) return name;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString key = normalizer->normalize(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status)) return name;
    // The dotless i is an i, and so is the dotted capital (folded: an i with
    // a combining dot above).
    key.findAndReplace(icu::UnicodeString(UChar32(0x131)), icu::UnicodeString(u'i'));
    key.findAndReplace(icu::UnicodeString(u"i\u0307"), icu::UnicodeString(u'i'));
    std::string out;
    return key.toUTF8String(out);
}

namespace {

// Unicode's confusable skeleton of the text (the text itself when ICU cannot make it).
std::string skeleton(const std::string& text) {
    const USpoofChecker* checker = spoofChecker();
    if (!checker) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::string out(text.size() * 4 + 16, '\0');
    int32_t length = uspoof_getSkeletonUTF8(checker, 0, text.c_str(), int32_t(text.size()), out.data(),
                                            int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(size_t(length) + 1, '\0');
        length = uspoof_getSkeletonUTF8(checker, 0, text.c_str(), int32_t(text.size()), out.data(), int32_t(out.size()),
                                        &status);
    }
    if (U_FAILURE(status)) return text;
    out.resize(size_t(length));
    return out;
}

std::string compatible(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string utf8;
    return out.toUTF8String(utf8);
}

}  // namespace

std::string accountNameLookAlike(const std::string& name) {
    // The skeleton maps a capital I and a 1 to an l, a 0 to a capital O.
    // Taken of the folded key only, "AIice" (folded "aiice") and "B0B" (its
    // skeleton "bOb") would look like nobody's; taken first, then folded with
    // the key and taken again, they are "alice" and "bob".
    return skeleton(accountNameKey(skeleton(compatible(name))));
}

std::string accountNameRule() {
    return std::string("nfkc-casefold, i without its dot; confusable skeleton of the key of the skeleton; Unicode ") +
           U_UNICODE_VERSION + ", ICU " + U_ICU_VERSION;
}

}  // namespace platform::gamekit
