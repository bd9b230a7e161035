// Faults of the object store's file, for its tests: a full disk, a file
// system that turns read-only, and a write lock held by another process.
//
// FullDisk: a disk that fills up on demand, where no small file system can be
// mounted. While it exists it is SQLite's default VFS, a
// thin layer over the real one; while full, no file may grow: a write past a
// file's end fails as the real VFS fails on ENOSPC (SQLITE_FULL), and so does
// growing a "-shm" index (SQLITE_IOERR_SHMSIZE, errno ENOSPC). Writes inside a
// file, reads and everything else pass through. While read-only (as a file
// system the kernel turns read-only after an error, with the files still
// open), every write, truncation and growth of an index fails as the real VFS
// fails on EROFS (SQLITE_IOERR_WRITE, _TRUNCATE, _SHMSIZE). Header only: a
// test target that includes it links SQLite.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace testsupport {

class FullDisk {
public:
    FullDisk() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.zName = "testsupport-full-disk";
        vfs_.pAppData = this;
        vfs_.xOpen = &FullDisk::open;
        vfs_.pNext = nullptr;
        sqlite3_vfs_register(&vfs_, 1);
        instance() = this;
    }
    ~FullDisk() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        instance() = nullptr;
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void setFull(bool full) { full_ = full; }
    bool isFull() const { return full_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Writes refused since made.
    int refusals() const { return refusals_; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        char path[512];
    };

    static FullDisk*& instance() {
        static FullDisk* current = nullptr;
        return current;
    }
    static sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static bool refuse() {
        FullDisk* disk = instance();
        if (!disk || !disk->full_) return false;
        ++disk->refusals_;
        errno = ENOSPC;
        return true;
    }
    static bool readOnly() {
        FullDisk* disk = instance();
        if (!disk || !disk->readOnly_) return false;
        ++disk->refusals_;
        errno = EROFS;
        return true;
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FullDisk*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        std::memset(f, 0, sizeof(File));
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        if (name) std::strncpy(f->path, name, sizeof f->path - 1);
        int rc = self->real_->xOpen(self->real_, name, f->real, flags, outFlags);
        f->base.pMethods = (rc == SQLITE_OK && f->real->pMethods) ? &methods() : nullptr;
        return rc;
    }

    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods m = {
            3,
            [](sqlite3_file* f) {
                sqlite3_file* real = realOf(f);
                int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
                f->pMethods = nullptr;
                return rc;
            },
            [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); },
            [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                sqlite3_file* real = realOf(f);
                if (readOnly()) return SQLITE_IOERR_WRITE;
                sqlite3_int64 size = 0;
                if (real->pMethods->xFileSize(real, &size) == SQLITE_OK && o + n > size && refuse()) return SQLITE_FULL;
                return real->pMethods->xWrite(real, b, n, o);
            },
            [](sqlite3_file* f, sqlite3_int64 s) {
                if (readOnly()) return SQLITE_IOERR_TRUNCATE;
                return realOf(f)->pMethods->xTruncate(realOf(f), s);
            },
            [](sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); },
            [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); },
            [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); },
            [](sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); },
            [](sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); },
            [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
            [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
            [](sqlite3_file* f, int region, int size, int extend, void volatile** p) {
                if (extend && readOnly()) return SQLITE_IOERR_SHMSIZE;
                if (extend) {
                    struct stat info;
                    std::string shm = std::string(reinterpret_cast<File*>(f)->path) + "-shm";
                    off_t have = ::stat(shm.c_str(), &info) == 0 ? info.st_size : 0;
                    if (have < off_t(region + 1) * size && refuse()) return SQLITE_IOERR_SHMSIZE;
                }
                return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, p);
            },
            [](sqlite3_file* f, int o, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), o, n, flags); },
            [](sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); },
            [](sqlite3_file* f, int del) { return realOf(f)->pMethods->xShmUnmap(realOf(f), del); },
            [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
                return realOf(f)->pMethods->xFetch(realOf(f), o, n, p);
            },
            [](sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); },
        };
        return m;
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    std::atomic<bool> full_{false};
    std::atomic<bool> readOnly_{false};
    std::atomic<int> refusals_{0};
};

// Another process that holds the write lock of a store (an open write
// transaction) until this object goes. ok() is false when it could not take
// the lock.
class StoreLockHolder {
public:
    explicit StoreLockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            sqlite3* db = nullptr;
            char answer = 0;
            if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
                answer = 1;
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 0;
        ok_ = child_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 1;
        close(ready[0]);
    }
    ~StoreLockHolder() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    StoreLockHolder(const StoreLockHolder&) = delete;
    StoreLockHolder& operator=(const StoreLockHolder&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t child_ = -1;
    bool ok_ = false;
};

}  // namespace testsupport
