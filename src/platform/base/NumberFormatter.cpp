/*
 * Turns numbers into German or English text. stringFromNumber() and stringFromInteger() reduce a
 * finite number to a sign and plain digit strings, and assemble() trims, pads and groups these and
 * adds the affixes. Separators and the percent suffix are looked up through locale() on each call,
 * so a changed bundle localization shows in the next text. Set the style before the fraction
 * digits, because setNumberStyle() overwrites them.
 */
#include "platform/base/NumberFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Bundle.h"

namespace platform {

namespace {

// The German percent sign stands after a no-break space, as the platform writes it.
constexpr const char* kGermanPercentSuffix = "\u00A0%";

}  // namespace

// Case-sensitive, and the language code must end after two letters: "de" and "de-AT" match, "den"
// and "DE" do not.
bool isGermanLocale(const std::string& localeIdentifier) {
    return localeIdentifier.size() >= 2 && localeIdentifier.compare(0, 2, "de") == 0 &&
           (localeIdentifier.size() == 2 || localeIdentifier[2] == '_' || localeIdentifier[2] == '-');
}

void NumberFormatter::setNumberStyle(Style style) {
    style_ = style;
    grouping_ = style != Style::None;
    minFraction_ = 0;
    maxFraction_ = style == Style::Decimal ? 3 : 0;
}

// Keeps minimum <= maximum, as does the setter below, with the latest call winning: a range of 0
// to 3 becomes 5 to 5 after a minimum of 5.
void NumberFormatter::setMinimumFractionDigits(int digits) {
    minFraction_ = std::max(0, digits);
    if (maxFraction_ < minFraction_) maxFraction_ = minFraction_;
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    maxFraction_ = std::max(0, digits);
    if (minFraction_ > maxFraction_) minFraction_ = maxFraction_;
}

std::string NumberFormatter::locale() const {
    return locale_.empty() ? Bundle::main().firstPreferredLocalization() : locale_;
}

bool NumberFormatter::isGerman() const { return isGermanLocale(locale()); }

std::string NumberFormatter::groupingSeparator() const { return isGerman() ? "." : ","; }
std::string NumberFormatter::decimalSeparator() const { return isGerman() ? "," : "."; }

std::string NumberFormatter::positivePrefix() const { return positivePrefix_.value_or(""); }
std::string NumberFormatter::negativePrefix() const { return negativePrefix_.value_or("-"); }

// An explicitly set suffix wins even when it is empty, so setting "" removes the percent sign.
std::string NumberFormatter::positiveSuffix() const {
    if (positiveSuffix_) return *positiveSuffix_;
    if (style_ == Style::Percent) return isGerman() ? kGermanPercentSuffix : "%";
    return "";
}

std::string NumberFormatter::negativeSuffix() const {
    if (negativeSuffix_) return *negativeSuffix_;
    if (style_ == Style::Percent) return isGerman() ? kGermanPercentSuffix : "%";
    return "";
}

std::string NumberFormatter::assemble(bool negative, std::string integerDigits, std::string fractionDigits) const {
    // Trailing zeros beyond the minimum go; a zero integer part may go entirely
    // when the minimum integer digits is 0.
    while (int(fractionDigits.size()) > minFraction_ && !fractionDigits.empty() && fractionDigits.back() == '0')
        fractionDigits.pop_back();
    while (integerDigits.size() > 1 && integerDigits.front() == '0') integerDigits.erase(0, 1);
    // With a minimum of 0 integer digits, 0.5 becomes ".5" in English; a plain 0 keeps its digit,
    // or the text would be empty.
    if (minInteger_ == 0 && integerDigits == "0" && !fractionDigits.empty()) integerDigits.clear();
    if (int(integerDigits.size()) < minInteger_)
        integerDigits = std::string(size_t(minInteger_) - integerDigits.size(), '0') + integerDigits;

    // Judged on the rounded digits, so -0.2 without fraction digits gives "0" with the positive
    // affixes.
    bool isZero = integerDigits.find_first_not_of('0') == std::string::npos &&
                  fractionDigits.find_first_not_of('0') == std::string::npos;
    if (isZero) negative = false;  // no "-0"

    std::string grouped;
    if (grouping_) {
        std::string separator = groupingSeparator();
        size_t n = integerDigits.size();
        for (size_t i = 0; i < n; ++i) {
            // n - i digits are still to come: for 1234567 a separator goes before index 1 (6 left)
            // and index 4 (3 left), giving 1,234,567 in English.
            if (i > 0 && (n - i) % 3 == 0) grouped += separator;
            grouped += integerDigits[i];
        }
    } else {
        grouped = integerDigits;
    }
    std::string out = negative ? negativePrefix() : positivePrefix();
    out += grouped;
    if (!fractionDigits.empty()) out += decimalSeparator() + fractionDigits;
    out += negative ? negativeSuffix() : positiveSuffix();
    return out;
}

std::string NumberFormatter::stringFromNumber(double number) const {
    if (std::isnan(number)) return "NaN";
    // Scaled before the infinity check, so a product that overflows is written as infinity. 0.125
    // becomes 12.5, an exact tie, and prints as 12% in English.
    if (style_ == Style::Percent) number *= 100;
    if (std::isinf(number)) return number < 0 ? negativePrefix() + "\u221E" + negativeSuffix()
                                              : positivePrefix() + "\u221E" + positiveSuffix();
    bool negative = std::signbit(number);
    // printf rounds the exact binary value, with ties to even in the default
    // rounding mode: the platform formatter's half-even rule.
    int digits = std::min(maxFraction_, 20);
    // The largest double has 309 integer digits; with 20 fraction digits this fits.
    char buffer[400];
    // The sign travels separately, in negative.
    int size = std::snprintf(buffer, sizeof buffer, "%.*f", digits, std::fabs(number));
    std::string text(buffer, size_t(std::max(0, std::min(size, int(sizeof buffer) - 1))));
    size_t dot = text.find('.');
    std::string integerDigits = dot == std::string::npos ? text : text.substr(0, dot);
    std::string fractionDigits = dot == std::string::npos ? "" : text.substr(dot + 1);
    while (int(fractionDigits.size()) < minFraction_) fractionDigits += '0';
    return assemble(negative, integerDigits, fractionDigits);
}

std::string NumberFormatter::stringFromInteger(int64_t number) const {
    if (style_ == Style::Percent) return stringFromNumber(double(number));
    bool negative = number < 0;
    // The magnitude as unsigned, so that INT64_MIN has one too.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(number) : uint64_t(number);
    // An integer's fraction is just the minimum's zeros: 5 with a minimum of 2 becomes 5.00 in
    // English.
    return assemble(negative, std::to_string(magnitude), std::string(size_t(minFraction_), '0'));
}

}  // namespace platform
