// Number texts as the platform's number formatter writes them, for the two
// locales the app speaks: "en" (1,234.5 and 12%) and "de" (1.234,5 and 12 %).
// Rounding is half-to-even, as the platform's default.
//
// The locale follows the main bundle's first preferred localization unless
// setLocale() fixed one. A formatter may be read from any thread while nobody
// changes it; changing it is the owner's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class NumberFormatter {
public:
    enum class Style { None, Decimal, Percent };

    NumberFormatter() = default;
    explicit NumberFormatter(Style style) { setNumberStyle(style); }

    // Also sets the style's defaults: grouping (off for None, on otherwise), and
    // fraction digits (Decimal: 0 to 3; None and Percent: none).
    void setNumberStyle(Style style);
    Style numberStyle() const { return style_; }

    void setUsesGroupingSeparator(bool uses) { grouping_ = uses; }
    bool usesGroupingSeparator() const { return grouping_; }
    void setMinimumFractionDigits(int digits);  // raises the maximum when needed
    void setMaximumFractionDigits(int digits);  // lowers the minimum when needed
    int minimumFractionDigits() const { return minFraction_; }
    int maximumFractionDigits() const { return maxFraction_; }
    void setMinimumIntegerDigits(int digits) { minInteger_ = digits < 0 ? 0 : digits; }

    // Replace the style's own affixes (the percent sign is the Percent style's
    // suffix). Zero counts as positive.
    void setPositivePrefix(std::string prefix) { positivePrefix_ = std::move(prefix); }
    void setPositiveSuffix(std::string suffix) { positiveSuffix_ = std::move(suffix); }
    void setNegativePrefix(std::string prefix) { negativePrefix_ = std::move(prefix); }
    void setNegativeSuffix(std::string suffix) { negativeSuffix_ = std::move(suffix); }
    std::string positivePrefix() const;
    std::string positiveSuffix() const;
    std::string negativePrefix() const;
    std::string negativeSuffix() const;

    // A locale identifier such as "de", "de_DE" or "en_US_POSIX"; empty follows
    // the bundle again.
    void setLocale(std::string localeIdentifier) { locale_ = std::move(localeIdentifier); }
    // The locale in use: the fixed one, or the bundle's first preferred localization.
    std::string locale() const;
    std::string groupingSeparator() const;
    std::string decimalSeparator() const;

    std::string stringFromNumber(double number) const;
    // Exact for every 64-bit integer (no detour through double) unless the
    // style multiplies.
    std::string stringFromInteger(int64_t number) const;

private:
    std::string assemble(bool negative, std::string integerDigits, std::string fractionDigits) const;
    bool isGerman() const;

    Style style_ = Style::None;
    bool grouping_ = false;
    int minFraction_ = 0;
    int maxFraction_ = 0;
    int minInteger_ = 1;
    std::optional<std::string> positivePrefix_, positiveSuffix_, negativePrefix_, negativeSuffix_;
    std::string locale_;
};

// True when the locale identifier names German ("de", "de_DE", "de-AT", ...).
bool isGermanLocale(const std::string& localeIdentifier);

}  // namespace platform
