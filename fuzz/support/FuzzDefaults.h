// Options a fuzz target brings along: its dictionary (the format's keys and
// tags, fuzz/<dir>/<name>.dict, handed in by the build as
// VNH_FUZZ_DICTIONARY) and limits its inputs need. Each is added to the
// command line unless the run names that option itself. Call from
// LLVMFuzzerInitialize:
//
//     extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
//         return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=16384"});
//     }
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vnhfuzz {

inline int addDefaultOptions(int* argc, char*** argv, std::initializer_list<const char*> options) {
    static std::vector<std::string> added;
    static std::vector<char*> arguments;
    std::vector<std::string> wanted(options.begin(), options.end());
#ifdef VNH_FUZZ_DICTIONARY
    wanted.push_back(std::string("-dict=") + VNH_FUZZ_DICTIONARY);
#endif
    arguments.assign(*argv, *argv + *argc);
    for (const std::string& option : wanted) {
        const std::string name = option.substr(0, option.find('=') + 1);
        bool named = false;
        for (int i = 0; i < *argc; ++i) named = named || std::string_view((*argv)[i]).rfind(name, 0) == 0;
        if (!named) added.push_back(option);
    }
    for (std::string& option : added) arguments.push_back(option.data());
    arguments.push_back(nullptr);
    *argc = int(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}

}  // namespace vnhfuzz
