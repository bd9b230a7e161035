/*
 * Reads the account file on the calling thread and sends only the answer to the background queue.
 * The names are stored before the handler is queued, so it can fetch them with
 * accountsWithAccountType(). One type is held at a time: each granted request replaces the last.
 */
#include "platform/base/AccountStore.h"

#include <memory>

#include "platform/base/AppHome.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"

namespace platform {

std::string AccountStore::accountsFilePath(const std::string& accountType) {
    return appendPathComponent(appendPathComponent(appHomeDirectory(), "Accounts"), accountType);
}

void AccountStore::requestAccessToAccountsWithType(const std::string& accountType, AccessHandler handler) {
    const std::string path = accountsFilePath(accountType);
    std::optional<Error> error;
    bool granted = true;
    std::vector<Account> accounts;
    if (fileExists(path)) {
        Error readError;
        auto text = readTextFile(path, &readError);
        if (!text) {
            granted = false;
            error = Error::withDescription(kAccountStoreErrorDomain, 7, "The accounts file cannot be read.");
        } else {
            size_t start = 0;
            while (start < text->size()) {
                size_t end = text->find('\n', start);
                // A last line without a newline runs to the end of the text.
                if (end == std::string::npos) end = text->size();
                std::string line = text->substr(start, end - start);
                start = end + 1;
                const auto first = line.find_first_not_of(" \t\r");
                if (first == std::string::npos) continue;
                line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
                if (line[0] == '#') continue;
                // One "@" goes: "  @some_user " gives "some_user", and a lone "@" leaves nothing
                // and is skipped.
                if (line[0] == '@') line.erase(0, 1);
                if (!line.empty()) accounts.push_back({line});
            }
        }
    }
    // A refused request leaves the earlier accounts in place, while a missing file is granted and
    // replaces them with an empty list.
    if (granted) {
        type_ = accountType;
        accounts_ = std::move(accounts);
    }
    // Copies of the queued closure share this one handler instead of copying what it captured.
    auto call = std::make_shared<AccessHandler>(std::move(handler));
    dispatch::asyncGlobal([call, granted, error] { (*call)(granted, error); });
}

std::vector<Account> AccountStore::accountsWithAccountType(const std::string& accountType) const {
    return accountType == type_ ? accounts_ : std::vector<Account>{};
}

}  // namespace platform
