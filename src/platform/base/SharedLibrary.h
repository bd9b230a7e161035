// A shared library opened where it is first needed rather than by the
// program's loader at its start, for the libraries most runs never use (the
// HTTP client, the PostgreSQL client): their functions are looked up by name.
// A library stays open for the life of the process. Any thread.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
public:
    // Opens the library by its soname ("libcurl.so.4"); see isOpen().
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // Why the library or one of its functions could not be had ("" while all is well).
    const std::string& error() const { return error_; }

    // The function of that name as the given function pointer type; null, and
    // the error set, when the library lacks it.
    template <class Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
