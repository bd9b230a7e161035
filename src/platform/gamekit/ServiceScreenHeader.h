// The head of the game service's own screens: a bold title, a button on the
// right (Cancel, Done) and a grey status line under them, as a table's header;
// and the screens' texts, from the string table "GameKit" of the main bundle
// in the player's language.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace platform::gamekit {

// Puts the head on the table; `action` runs on a tap of the button. Returns
// the status line.
std::shared_ptr<ui::Label> installServiceScreenHeader(ui::TableView& table, const std::string& title,
                                                      const std::string& buttonTitle, std::function<void()> action);

// The text of the key in the "GameKit" table (the key itself when it is missing).
std::string gameKitString(const std::string& key);

// What the status line says when a call to the service failed: a sentence of
// the "GameKit" table about what the player can do. The error's own
// description is written for developers ("malformed answer from the game
// service"); it goes to the log, after the operation's name.
std::string gameKitErrorText(const Error& error, const char* operation);

}  // namespace platform::gamekit
