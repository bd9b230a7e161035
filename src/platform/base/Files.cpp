// File access on POSIX calls, so that every failure carries its errno.
#include "platform/base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

bool fail(Error* error, int code, const std::string& path, const char* operation) {
    if (error) {
        Dictionary info;
        info[kLocalizedDescriptionKey] = Value(std::string(operation) + " " + path + ": " + std::strerror(code));
        info[kFilePathErrorKey] = Value(path);
        *error = Error(kPosixErrorDomain, code, Value(std::move(info)));
    }
    return false;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAtomically(const std::string& path, const uint8_t* data, size_t size, Error* error, unsigned mode) {
    std::string temp = path + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return fail(error, errno, path, "cannot create a temporary file for");
    // mkstemp makes the file private; the target gets the permissions asked for.
    fchmod(fd, mode_t(mode));
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(error, code, path, "cannot write");
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(error, code, path, "cannot write");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(error, code, path, "cannot replace");
    }
    // Make the rename itself durable.
    int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

FileFailure fileFailureOfErrno(int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileFailure::DiskFull;
        case EROFS:
        case EACCES:
        case EPERM: return FileFailure::NotAllowed;
        default: return FileFailure::Other;
    }
}

FileFailure fileFailureOf(const Error& error) {
    return error.domain == kPosixErrorDomain ? fileFailureOfErrno(int(error.code)) : FileFailure::Other;
}

std::optional<Bytes> readFile(const std::string& path, Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, path, "cannot open");
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail(error, EISDIR, path, "cannot read");
        return std::nullopt;
    }
    Bytes out;
    if (info.st_size > 0) out.reserve(size_t(info.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            fail(error, code, path, "cannot read");
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readTextFile(const std::string& path, Error* error) {
    auto bytes = readFile(path, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool writeFileAtomically(const std::string& path, const Bytes& data, Error* error, unsigned mode) {
    return writeAtomically(path, data.data(), data.size(), error, mode);
}

bool writeFileAtomically(const std::string& path, std::string_view text, Error* error, unsigned mode) {
    return writeAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error, mode);
}

bool writeNewFile(const std::string& path, const Bytes& data, Error* error, unsigned mode) {
    const std::string folder = parentOf(path);
    // An unnamed file in the folder first: it gets its name only once whole.
    std::string temp;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(error, errno, path, "cannot create");
        temp = path + ".tmp-XXXXXX";
        fd = mkstemp(temp.data());
        if (fd < 0) return fail(error, errno, path, "cannot create a temporary file for");
        fchmod(fd, mode_t(mode));
    }
    auto abandon = [&](int code, const char* operation) {
        ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        return fail(error, code, path, operation);
    };
    if (!writeAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) return abandon(errno, "cannot write");
    // link() never replaces: a name taken meanwhile fails with EEXIST.
    int linked;
    if (temp.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && !fileExists("/proc/self/fd"))
            linked = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    } else {
        linked = ::link(temp.c_str(), path.c_str());
    }
    if (linked != 0) return abandon(errno, "cannot create");
    if (!temp.empty()) ::unlink(temp.c_str());
    ::close(fd);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool createDirectory(const std::string& path, Error* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path)) return true;
    return fail(error, ec ? ec.value() : ENOTDIR, path, "cannot create the folder");
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool directoryExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeItem(const std::string& path, Error* error) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return fail(error, errno, path, "cannot remove");
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return fail(error, ec.value(), path, "cannot remove");
    return true;
}

std::string appendPathComponent(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace platform
