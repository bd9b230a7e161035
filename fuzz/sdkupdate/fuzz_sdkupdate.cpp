// Untrusted bytes into the readers of the service's update-check answer, of
// the store's lookup answer and of the release notes' HTML: whatever arrives, the readers keep only
// values of the expected types, and every record made survives the version
// cache's archive round trip.
#include <cstdlib>

#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/HTMLView.h"
#include "sdk/BITStoreUpdateManager.h"
#include "sdk/update/BITUpdateManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes bytes(data, data + size);

    BITUpdateCheckAnswer answer = BITUpdateCheckAnswerFromJSON(bytes);
    platform::Array archive;
    for (const platform::Value& entry : answer.versions) {
        auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(entry);
        (void)info->isValid();
        (void)info->hasUUID("00000000000000000000000000000000");
        (void)info->sizeInMB();
        auto back = BITAppVersionMetaInfo::fromArchive(info->archiveValue());
        if (back->version != info->version || back->versionID != info->versionID) std::abort();
        archive.push_back(info->archiveValue());
    }
    // What the cache writes, it must be able to write.
    if (!archive.empty() && platform::writePropertyListBinary(platform::Value(archive)).empty()) std::abort();

    if (auto json = platform::parseJson(bytes)) {
        BITStoreLookupResult result = BITStoreLookupResultFromJSON(*json);
        if (!result.hasResults && (result.version || result.trackViewUrl)) std::abort();
    }
    // Release notes: every span lies inside its block's text, every link
    // index names a link.
    auto document = platform::ui::HTMLDocument::parse(std::string(bytes.begin(), bytes.end()));
    for (const auto& block : document.blocks)
        for (const auto& span : block.spans)
            if (span.start > span.end || span.end > block.text.size() || span.link >= int(block.links.size()))
                std::abort();
    return 0;
}
