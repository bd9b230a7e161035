// The optional methods of the SDK's delegate protocols are asked only when
// the delegate says it responds to them, by the method's selector name
// ("userNameForRazereManager:componentManager:"). A delegate overrides
// respondsToSelector for each optional method it implements. Answering for a
// method is distinct from its answer: a delegate may respond and say nil.
#pragma once

#include <string_view>

class BITOptionalMethods {
public:
    virtual ~BITOptionalMethods() = default;
    virtual bool respondsToSelector(std::string_view selector) const {
        (void)selector;
        return false;
    }
};
