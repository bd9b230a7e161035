// The table's sound effects go out through one door, which an observer may
// watch (the tests hear the order of sounds and moves there).
#pragma once

#include <functional>
#include <string>

void VNHTablePlayEffect(const std::string& eventName);
// Called before each effect is played; empty by default.
std::function<void(const std::string&)>& VNHTableEffectObserver();
