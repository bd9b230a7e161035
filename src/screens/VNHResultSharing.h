// Sharing a game's result with our share chooser: the activities offered,
// and what choosing one does. The chosen activity's text (from the game's
// text item) and the sheet's picture as JPEG go into the "Shared" folder of
// the app's data, and the text is copied to the pasteboard.
//
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/ui/ActivitySheet.h"

struct VNHSharedResult {
    std::string textPath, picturePath, text;
};

// The activities the chooser offers: those with a text of their own (print
// and assign-to-contact are never offered).
std::vector<platform::ui::ActivitySheet::Activity> VNHShareActivities();

// Writes the activity's text and the picture into <app home>/Shared, named by
// the stamp and the activity, and copies the text to the pasteboard. Nothing
// (with a log line, and the error when asked for) when the folder or a file
// cannot be written.
std::optional<VNHSharedResult> VNHShareResult(const std::map<std::string, std::string>& textItem,
                                              const std::string& activityType, const platform::Bytes& jpeg,
                                              const std::string& stamp, platform::Error* error = nullptr);

// The same, then tells the player in an alert where the text and the picture
// went, or that they could not be written and why.
void VNHShareResultAndTell(const std::map<std::string, std::string>& textItem, const std::string& activityType,
                           const platform::Bytes& jpeg, const std::string& stamp);

// What the player is told when the result could not be written to the
// folder: the cause where the error tells one (a full disk, a folder the app
// may not write), never the system's own words.
std::string VNHShareFailureMessage(const platform::Error& error, const std::string& folder);

// The folder shared results go to.
std::string VNHSharedResultsDirectory();
