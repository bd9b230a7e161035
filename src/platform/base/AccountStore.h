// The sharing accounts of the desktop: the stand-in for the phone's account
// store. The user names of one account type are listed, one a line, in a file
// of the app's home ("<home>/Accounts/<type>", e.g. "Accounts/twitter");
// blank lines and lines beginning with "#" are skipped, a leading "@" is
// dropped. No file: no accounts (the default). A file that exists but cannot
// be read refuses access.
//
// As on the phone, the answer to an access request comes on a background
// queue, never on the calling thread; the handler must hop to the main thread
// itself. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace platform {

inline constexpr const char* kAccountTypeIdentifierTwitter = "twitter";
inline constexpr const char* kAccountStoreErrorDomain = "com.apple.accounts";

struct Account {
    std::string username;
};

class AccountStore {
public:
    using AccessHandler = std::function<void(bool granted, std::optional<Error> error)>;

    // "<home>/Accounts/<type>".
    static std::string accountsFilePath(const std::string& accountType);

    // Reads the accounts, then calls the handler on the global background queue.
    void requestAccessToAccountsWithType(const std::string& accountType, AccessHandler handler);
    // The accounts of the type read by the last granted request, in file order.
    std::vector<Account> accountsWithAccountType(const std::string& accountType) const;

private:
    std::string type_;
    std::vector<Account> accounts_;
};

}  // namespace platform
