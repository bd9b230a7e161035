// Whole-file reads and atomic writes, and the few folder operations the app
// needs. Failures answer false/nullopt and fill the optional Error (domain
// kPosixErrorDomain, code errno, with the path in the description). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
// The user-info key of the path an error is about.
inline constexpr const char* kFilePathErrorKey = "NSFilePath";

std::optional<Bytes> readFile(const std::string& path, Error* error = nullptr);
std::optional<std::string> readTextFile(const std::string& path, Error* error = nullptr);

// Writes a temporary file beside the target, flushes it to disk and renames it
// over the target, so a reader sees the old or the new contents, never a part.
// The folder must exist. The file gets the permission bits given (0600 keeps
// secrets to the user).
bool writeFileAtomically(const std::string& path, const Bytes& data, Error* error = nullptr, unsigned mode = 0644);
bool writeFileAtomically(const std::string& path, std::string_view text, Error* error = nullptr, unsigned mode = 0644);

// Writes a new file: atomically as above, but it never replaces anything at
// the path (false with EEXIST when the name is taken, so the caller may try
// another). Where the system allows unnamed files, a process killed midway
// leaves nothing behind either.
bool writeNewFile(const std::string& path, const Bytes& data, Error* error = nullptr, unsigned mode = 0644);

// Creates the folder and any missing parents; true when it exists afterwards.
bool createDirectory(const std::string& path, Error* error = nullptr);
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);
// Removes a file, or a folder with everything in it. Fails when nothing is there.
bool removeItem(const std::string& path, Error* error = nullptr);

// What a failed file operation means to the player: the few causes a message
// can name (the system's own words for it go to the log).
enum class FileFailure { DiskFull, NotAllowed, Other };
FileFailure fileFailureOfErrno(int code);
// An error of kPosixErrorDomain by its code; any other error is Other.
FileFailure fileFailureOf(const Error& error);

// a + "/" + b, without doubling a slash.
std::string appendPathComponent(const std::string& directory, const std::string& name);

}  // namespace platform
