// Device checks: the few questions about the device that layouts and features
// ask (UIDevice(DWKUIDevicePlatformAdditions)). Screen questions are answered
// from the screen profile (platform::ui::Screen), the machine name from uname.
//
// DWK_isLongScreen and DWK_isiPhoneXOrHigher compute once and are main thread
// only; DWK_isIOS7OrHigher computes once and may be called from any thread.
#pragma once

#include <optional>
#include <string>

// The kernel's machine identifier ("x86_64" here; "iPhone2,1" on a phone).
std::string DWK_platform();
// A readable name for five old models, else nothing (for the bug-report mail).
std::optional<std::string> DWK_platformString();
// The table behind DWK_platformString, for one machine identifier.
std::optional<std::string> DWK_platformStringForMachine(const std::string& machine);

// A phone whose main screen has scale 2.0 and a bounds height of 568 points.
bool DWK_isLongScreen();
// A phone whose main screen has scale 3.0. Logs scale and height on its first call.
bool DWK_isiPhoneXOrHigher();
// Whether views support motion effects (they do in this kit).
bool DWK_isIOS7OrHigher();
// Whether the system's social sharing sheet exists. The desktop has none.
bool DWK_hasUIActivitySharing();

// Forgets the kept answers so a test can try another screen profile.
void DWK_resetDeviceChecksForTesting();
