// NSMutableDictionary(DWKUIActivityAdditions): a dictionary from share-sheet
// activity type to text acting as the share sheet's item source
// (VNHGameState::textActivityItem builds one). Any thread.
#pragma once

#include <map>
#include <string>

// The platform's share-sheet activity types that get a text of their own.
inline constexpr const char* UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char* UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr const char* UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline constexpr const char* UIActivityTypeMessage = "com.apple.UIKit.activity.Message";

// The placeholder: the Twitter text.
inline std::string DWK_activityViewControllerPlaceholderItem(const std::map<std::string, std::string>& items) {
    auto it = items.find(UIActivityTypePostToTwitter);
    return it == items.end() ? std::string() : it->second;
}

// The text for the chosen activity type, or the Twitter text when it has none.
inline std::string DWK_activityViewControllerItemForActivityType(const std::map<std::string, std::string>& items,
                                                                 const std::string& activityType) {
    auto it = items.find(activityType);
    return it == items.end() ? DWK_activityViewControllerPlaceholderItem(items) : it->second;
}
