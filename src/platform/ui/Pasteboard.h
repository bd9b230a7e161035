// Pasteboard: the general pasteboard (the phone's UIPasteboard) for text.
// The app keeps its own copy, so headless runs and tests read back what was
// put there; while a window is open the text also goes to the desktop's
// clipboard (the window host installs that writer). Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();
    std::optional<std::string> string() const { return string_; }
    void setString(const std::string& text);
    void clear() { string_.reset(); }
    // Where copied text goes besides the app's own copy (null: nowhere else).
    static void setSystemWriter(std::function<void(const std::string&)> writer);

private:
    std::optional<std::string> string_;
};

}  // namespace platform::ui
