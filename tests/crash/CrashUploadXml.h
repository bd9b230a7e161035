// The crash upload's document read with a real XML parser (expat), apart
// from the code that writes it. Tests that use it link expat.
#pragma once

#include <expat.h>

#include <map>
#include <string>
#include <vector>

namespace crashtest {

// A document read with a real XML parser: whether it is well-formed, and the
// text of each element's first occurrence by its name.
struct ParsedXml {
    bool wellFormed = false;
    std::string error;
    std::map<std::string, std::string> text;
};

inline ParsedXml parseXml(const std::string& xml) {
    struct State {
        ParsedXml result;
        std::vector<std::string> open;
    } state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto* s = static_cast<State*>(data);
            s->open.push_back(name);
            s->result.text.try_emplace(name);
        },
        [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
        auto* s = static_cast<State*>(data);
        if (!s->open.empty()) s->result.text[s->open.back()].append(chars, size_t(length));
    });
    state.result.wellFormed = XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    if (!state.result.wellFormed) state.result.error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    return state.result;
}

}  // namespace crashtest
