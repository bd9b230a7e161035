// The game service's answers as the client reads them: any bytes, read as
// JSON, go through each decoder of an answer, at the top and under the member
// the client looks for (a list's items one by one), as a hostile or broken
// service might send them. What decodes is encoded again and decodes to the
// same. A field of an unexpected type once aborted the app (an achievement's
// "hidden" said in words): here nothing may throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gamekit/service/GameServiceApi.h"

using namespace platform::gamekit;
using api::json;

namespace {

// The decoder on the value, then on what it encodes to: the same again.
template <class Decode>
void decodeAndBack(const json& j, Decode decode) {
    auto value = decode(j);
    if (!value) return;
    auto again = decode(api::toJson(*value));
    if (!again || api::toJson(*again) != api::toJson(*value)) std::abort();
}

template <class Decode>
void eachWay(const json& answer, const char* key, Decode decode) {
    decodeAndBack(answer, decode);
    const json& member = api::member(answer, key);
    decodeAndBack(member, decode);
    if (member.is_array())
        for (const json& item : member) decodeAndBack(item, decode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const json answer = json::parse(data, data + size, nullptr, false);
    if (answer.is_discarded()) return 0;
    api::errorFromJson(answer);
    eachWay(answer, "players", api::accountFromJson);
    eachWay(answer, "player", api::accountFromJson);
    eachWay(answer, "match", api::matchFromJson);
    eachWay(answer, "matches", api::matchFromJson);
    eachWay(answer, "scores", api::scoreFromJson);
    eachWay(answer, "achievements", api::achievementFromJson);
    eachWay(answer, "descriptions", api::descriptionFromJson);
    eachWay(answer, "events", api::eventFromJson);
    return 0;
}
