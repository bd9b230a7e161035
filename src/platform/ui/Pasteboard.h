// Pasteboard: the general pasteboard that copy and paste share within the app.
// It holds one string (a copied URL is its text). Main thread only.
#pragma once

#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
public:
    static Pasteboard& general();
    const std::optional<std::string>& string() const { return string_; }
    void setString(std::string text) { string_ = std::move(text); }
    void clear() { string_.reset(); }

private:
    std::optional<std::string> string_;
};

}  // namespace platform::ui
