// Players' names on the game service: what a name may be, which names are
// one name, and which a person cannot tell apart. One rule for every storage
// and every call that takes a name.
//
// - A name is 1 to 64 bytes of UTF-8 with no control character and no space
//   at either end.
// - A name nobody has yet must also be one a person can read: no character
//   that cannot be seen (zero-width and direction marks, joiners, variation
//   selectors, spaces other than the plain one, two spaces in a row, a
//   character Unicode does not assign or leaves to private use), and not one
//   that looks like another account's name (the same letters from another
//   script, "rn" for "m", a capital I for an l, a 0 for an O): Unicode's
//   confusable skeleton, taken of the name and again of its key, is the
//   same. Accounts made before keep their names.
// - Names are one name when they differ only by case (with the full folding,
//   so "STRASSE" is "straße"), by compatible forms (full-width letters,
//   ligatures), by characters that cannot be seen, or by the dot of an i
//   ("ı" and "İ" are "i"): that is the account's key.
//
// Any thread; no state of its own but ICU's.
#pragma once

#include <optional>
#include <string>

#include "platform/gamekit/service/GameServiceTypes.h"

namespace platform::gamekit {

inline constexpr size_t kMaxAccountNameBytes = 64;

// Why no account can be found or made under the name: empty or not UTF-8
// (no code underneath), too long (kGameServiceNameTooLongCode), a control
// character or a space at either end (kGameServiceNameInvisibleCode).
// `code` is the refusal's own (an invalid parameter, or no such player).
std::optional<GameServiceError> unusableAccountName(const std::string& name, long code);
// The same, and why no new account can have it: characters a person cannot
// see (kGameServiceNameInvisibleCode). The look-alike is the storage's to
// find (accountNameLookAlike).
std::optional<GameServiceError> unusableNewAccountName(const std::string& name, long code);

// The key under which a name is unique.
std::string accountNameKey(const std::string& name);
// The form in which names a person cannot tell apart are equal.
std::string accountNameLookAlike(const std::string& name);
// The rule the keys and look-alike forms were made by, as a database keeps
// it: when it changes (a new Unicode version, say), they are made anew.
std::string accountNameRule();

}  // namespace platform::gamekit
