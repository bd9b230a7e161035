/*
 * Keeps the app's copied text and passes each newly set text to the installed writer, if there is
 * one. Clearing leaves the writer uncalled. Both statics are deliberately not destroyed at exit.
 */
#include "platform/ui/Pasteboard.h"

namespace platform::ui {

namespace {
std::function<void(const std::string&)>& systemWriter() {
    static auto* writer = new std::function<void(const std::string&)>();
    return *writer;
}
}  // namespace

Pasteboard& Pasteboard::generalPasteboard() {
    static auto* pasteboard = new Pasteboard();
    return *pasteboard;
}

void Pasteboard::setString(const std::string& text) {
    string_ = text;
    if (auto& writer = systemWriter()) writer(text);
}

void Pasteboard::setSystemWriter(std::function<void(const std::string&)> writer) { systemWriter() = std::move(writer); }

}  // namespace platform::ui
