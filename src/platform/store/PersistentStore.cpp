#include "platform/store/PersistentStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/base/Files.h"  // readTextFile, fileFailureOfErrno
#include "platform/base/Format.h"
#include "platform/base/Log.h"

namespace platform {

namespace {

std::atomic<int> busyTimeoutMilliseconds{5000};

const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
        case AttributeType::Boolean: return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Float:
        case AttributeType::Date: return "REAL";
        case AttributeType::String: return "TEXT";
        case AttributeType::Binary: return "BLOB";
    }
    return "BLOB";
}

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// RAII over a prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() { return stmt_; }

    void bind(int index, const Value& v) {
        switch (v.type()) {
            case Value::Type::Null: sqlite3_bind_null(stmt_, index); break;
            case Value::Type::Bool:
            case Value::Type::Integer: sqlite3_bind_int64(stmt_, index, v.integerValue()); break;
            case Value::Type::Real: sqlite3_bind_double(stmt_, index, v.doubleValue()); break;
            case Value::Type::String:
                sqlite3_bind_text(stmt_, index, v.asString()->data(), int(v.asString()->size()), SQLITE_TRANSIENT);
                break;
            case Value::Type::Date: sqlite3_bind_double(stmt_, index, v.asDate()->secondsSince1970); break;
            case Value::Type::Data:
                sqlite3_bind_blob(stmt_, index, v.asData()->data(), int(v.asData()->size()), SQLITE_TRANSIENT);
                break;
            default: sqlite3_bind_null(stmt_, index); break;
        }
    }

    // A column read back into the attribute's type.
    Value column(int index, AttributeType type) {
        int t = sqlite3_column_type(stmt_, index);
        if (t == SQLITE_NULL) return Value();
        switch (type) {
            case AttributeType::Integer16:
            case AttributeType::Integer32:
            case AttributeType::Integer64:
                return coerceToAttribute(Value((long long)sqlite3_column_int64(stmt_, index)), type);
            case AttributeType::Boolean: return Value(sqlite3_column_int64(stmt_, index) != 0);
            case AttributeType::Double:
            case AttributeType::Float: return Value(sqlite3_column_double(stmt_, index));
            case AttributeType::Date: return Value(Date{sqlite3_column_double(stmt_, index)});
            case AttributeType::String: {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
                return Value(std::string(text ? text : "", size_t(sqlite3_column_bytes(stmt_, index))));
            }
            case AttributeType::Binary: {
                auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
                int n = sqlite3_column_bytes(stmt_, index);
                return Value(Bytes(p, p + n));
            }
        }
        return Value();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Narrows a fetch in SQL where the predicate allows; "1" where it does not.
// Whatever it says must never exclude a row the predicate would accept.
std::string sqlFor(const Predicate& p, const EntityDescription& entity, std::vector<Value>& binds) {
    using Kind = Predicate::Kind;
    switch (p.kind()) {
        case Kind::True: return "1";
        case Kind::False: return "0";
        case Kind::Not: return "1";
        case Kind::And: {
            std::string out = "(";
            for (size_t i = 0; i < p.operands().size(); ++i) {
                if (i) out += " AND ";
                out += sqlFor(p.operands()[i], entity, binds);
            }
            return out + ")";
        }
        case Kind::Or: {
            std::vector<Value> inner;
            std::string out = "(";
            for (size_t i = 0; i < p.operands().size(); ++i) {
                std::string part = sqlFor(p.operands()[i], entity, inner);
                if (part == "1") return "1";
                if (i) out += " OR ";
                out += part;
            }
            binds.insert(binds.end(), inner.begin(), inner.end());
            return out + ")";
        }
        case Kind::Comparison: break;
    }
    const AttributeDescription* attribute = entity.attribute(p.key());
    if (!attribute) return "1";
    const Value& v = p.value();
    std::string col = quoted(p.key());
    // Only values of the attribute's own kind translate; others are left to memory.
    bool numeric = v.isNumber() && std::string(columnType(attribute->type)) != "TEXT" &&
                   attribute->type != AttributeType::Binary && attribute->type != AttributeType::Date;
    bool text = v.isString() && attribute->type == AttributeType::String;
    using Op = Predicate::Op;
    if (p.op() == Op::Equal && v.isNull()) return col + " IS NULL";
    if (p.op() == Op::NotEqual && v.isNull()) return col + " IS NOT NULL";
    if (!numeric && !text) return "1";
    switch (p.op()) {
        case Op::Equal: binds.push_back(v); return col + " = ?";
        case Op::NotEqual: binds.push_back(v); return "(" + col + " <> ? OR " + col + " IS NULL)";
        case Op::Less: binds.push_back(v); return col + " < ?";
        case Op::LessOrEqual: binds.push_back(v); return col + " <= ?";
        case Op::Greater: binds.push_back(v); return col + " > ?";
        case Op::GreaterOrEqual: binds.push_back(v); return col + " >= ?";
        case Op::BeginsWith:
            if (!text) return "1";
            binds.push_back(Value((long long)v.asString()->size()));
            binds.push_back(v);
            return "substr(" + col + ", 1, ?) = ?";
        default: return "1";
    }
}

}  // namespace

PersistentStore::~PersistentStore() { close(); }

void PersistentStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

StoreFailure storeFailureOf(const Error& error) {
    if (error.domain != kObjectStoreErrorDomain) return StoreFailure::Other;
    if (error.code == kObjectStoreErrorNoStore) return StoreFailure::NoStore;
    const int systemErrno = int(error.userInfo[kObjectStoreSystemErrnoKey].integerValue());
    auto bySystemError = [&](StoreFailure otherwise) {
        switch (fileFailureOfErrno(systemErrno)) {
            case FileFailure::DiskFull: return StoreFailure::DiskFull;
            case FileFailure::NotAllowed: return StoreFailure::ReadOnly;
            case FileFailure::Other: return otherwise;
        }
        return otherwise;
    };
    switch (error.code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return StoreFailure::Damaged;
        case SQLITE_FULL: return StoreFailure::DiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return StoreFailure::ReadOnly;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return StoreFailure::Locked;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN: return bySystemError(StoreFailure::InputOutput);
        default: return bySystemError(StoreFailure::Other);
    }
}

const char* storeFailureName(StoreFailure failure) {
    switch (failure) {
        case StoreFailure::Damaged: return "damaged";
        case StoreFailure::DiskFull: return "diskFull";
        case StoreFailure::ReadOnly: return "readOnly";
        case StoreFailure::Locked: return "locked";
        case StoreFailure::InputOutput: return "inputOutput";
        case StoreFailure::NoStore: return "noStore";
        case StoreFailure::Other: return "other";
    }
    return "other";
}

void PersistentStore::setBusyTimeout(double seconds) { busyTimeoutMilliseconds = int(seconds * 1000); }

Error PersistentStore::lastError(const std::string& what, int callErrno) const {
    int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    std::string message = db_ ? sqlite3_errmsg(db_) : "no database";
    int systemErrno = db_ ? sqlite3_system_errno(db_) : 0;
    // SQLite keeps the system's errno for failures inside a statement, but
    // not for one of a commit (the journal written as a transaction ends): a
    // file system turned read-only would pass for an I/O error of no cause.
    if (systemErrno == 0 && ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN)) systemErrno = callErrno;
    std::string description = what + ": " + message;
    if (systemErrno != 0) description += platform::format(" [errno %d: %s]", systemErrno, std::strerror(systemErrno));
    Dictionary info{{kLocalizedDescriptionKey, Value(description + " (" + path_ + ")")},
                    {kObjectStoreSystemErrnoKey, Value((long long)systemErrno)}};
    return Error(kObjectStoreErrorDomain, code, Value(std::move(info)));
}

bool PersistentStore::exec(const std::string& sql, Error* error) {
    if (!db_) {
        if (error) *error = lastError(sql.substr(0, 40));
        return false;
    }
    char* message = nullptr;
    // What errno holds from before is not this call's word.
    errno = 0;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    const int callErrno = errno;
    if (rc == SQLITE_OK) return true;
    if (error) *error = lastError(sql.substr(0, 40), callErrno);
    sqlite3_free(message);
    return false;
}

std::shared_ptr<PersistentStore> PersistentStore::open(const std::string& path,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       Error* error, bool existingOnly) {
    std::shared_ptr<PersistentStore> store(new PersistentStore());
    store->model_ = std::move(model);
    if (!store->openAt(path, error, existingOnly)) return nullptr;
    return store;
}

std::shared_ptr<PersistentStore> PersistentStore::open(const std::string& path,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       Error* error) {
    return open(path, std::move(model), error, false);
}

std::shared_ptr<PersistentStore> PersistentStore::openExisting(const std::string& path,
                                                               std::shared_ptr<const ManagedObjectModel> model,
                                                               Error* error) {
    return open(path, std::move(model), error, true);
}

bool PersistentStore::openAt(const std::string& path, Error* error, bool existingOnly) {
    path_ = path;
    previousVersion_ = 0;
    walFile_ = shmFile_ = ownerFile_ = FileIdentity{};
    // A file that does not even start like a database is refused before SQLite
    // opens it, so that its side files stay as they are for the salvage.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char header[16] = {};
        size_t n = std::fread(header, 1, sizeof header, f);
        // A read error says nothing about the contents: SQLite reports it below.
        const bool readFailed = std::ferror(f) != 0;
        std::fclose(f);
        if (!readFailed && n > 0 && (n < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)) {
            if (error)
                *error = Error::withDescription(kObjectStoreErrorDomain, SQLITE_NOTADB,
                                                "open: file is not a database (" + path + ")");
            return false;
        }
    }
    dropJournalOfAnotherFile(path);
    // The calls before (the look for a journal among them) leave errno as
    // they please: only what the opening calls leave in it counts.
    auto failed = [&](const char* what, int callErrno) {
        if (error) *error = lastError(what, callErrno);
        close();
        return false;
    };
    errno = 0;
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | (existingOnly ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return failed("open", errno);
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds.load());
    // Reading the schema is what tells a damaged file from a good one.
    {
        errno = 0;
        Statement check(db_, "SELECT count(*) FROM sqlite_master");
        if (!check.ok() || sqlite3_step(check.get()) != SQLITE_ROW) return failed("open", errno);
    }
    // A store has its version noted from its first open on; read before
    // anything below writes.
    if (existingOnly) {
        bool isStore = false;
        {
            Statement version(db_, "SELECT Z_VERSION FROM Z_METADATA LIMIT 1");
            isStore = version.ok() && sqlite3_step(version.get()) == SQLITE_ROW;
        }
        if (!isStore) {
            if (error)
                *error = Error::withDescription(kObjectStoreErrorDomain, SQLITE_NOTADB,
                                                "open: the database is not a store (" + path + ")");
            close();
            return false;
        }
    }
    // A file this process may only read (its folder and files made
    // read-only) is opened for reading alone, and nothing fails before the
    // first save: refused here, as every other store that cannot be written.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        if (error)
            *error = Error(kObjectStoreErrorDomain, SQLITE_READONLY,
                           Value(Dictionary{{kLocalizedDescriptionKey,
                                             Value("open: the file may only be read [errno " + std::to_string(EACCES) +
                                                   ": " + std::strerror(EACCES) + "] (" + path + ")")},
                                            {kObjectStoreSystemErrnoKey, Value((long long)EACCES)}}));
        close();
        return false;
    }
    auto fail = [&]() {
        exec("ROLLBACK", nullptr);
        close();
        return false;
    };
    if (!exec("PRAGMA journal_mode=WAL", error) || !exec("PRAGMA synchronous=NORMAL", error)) {
        close();
        return false;
    }
    if (!exec("BEGIN IMMEDIATE", error)) {
        close();
        return false;
    }
    if (!exec("CREATE TABLE IF NOT EXISTS Z_METADATA (Z_VERSION INTEGER NOT NULL)", error)) return fail();
    {
        Statement version(db_, "SELECT Z_VERSION FROM Z_METADATA LIMIT 1");
        if (!version.ok()) {
            if (error) *error = lastError("metadata");
            return fail();
        }
        if (sqlite3_step(version.get()) == SQLITE_ROW) previousVersion_ = sqlite3_column_int(version.get(), 0);
    }
    for (const EntityDescription& entity : model_->entities()) {
        std::string create = "CREATE TABLE IF NOT EXISTS " + quoted(entity.name) + " (Z_PK INTEGER PRIMARY KEY";
        for (auto& a : entity.attributes) create += ", " + quoted(a.name) + " " + columnType(a.type);
        if (!exec(create + ")", error)) return fail();
        // Columns that an older version of the model did not have.
        std::set<std::string> existing;
        Statement info(db_, "PRAGMA table_info(" + quoted(entity.name) + ")");
        while (info.ok() && sqlite3_step(info.get()) == SQLITE_ROW)
            existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
        for (auto& a : entity.attributes)
            if (!existing.count(a.name) &&
                !exec("ALTER TABLE " + quoted(entity.name) + " ADD COLUMN " + quoted(a.name) + " " +
                          columnType(a.type),
                      error))
                return fail();
    }
    if (previousVersion_ == 0) {
        if (!exec(platform::format("INSERT INTO Z_METADATA (Z_VERSION) VALUES (%d)", model_->version()), error))
            return fail();
    } else if (model_->version() > previousVersion_) {
        if (!exec(platform::format("UPDATE Z_METADATA SET Z_VERSION = %d", model_->version()), error)) return fail();
    }
    if (!exec("COMMIT", error)) return fail();
    // The journal and its index exist from the first transaction on, and stay
    // the same files while the store is open.
    walFile_ = identityOf(path + "-wal");
    shmFile_ = identityOf(path + "-shm");
    noteJournalOwner();
    return true;
}

PersistentStore::FileIdentity PersistentStore::identityOf(const std::string& path) {
    struct statx info;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return {};
    const int64_t born = (info.stx_mask & STATX_BTIME)
                             ? int64_t(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec
                             : 0;
    return FileIdentity{true, uint64_t(makedev(info.stx_dev_major, info.stx_dev_minor)), uint64_t(info.stx_ino), born};
}

namespace {

std::string ownerNotePath(const std::string& path) { return path + "-wal-owner"; }

// rename() that never replaces a file at the target.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link does not replace either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

void PersistentStore::noteJournalOwner() {
    const FileIdentity file = identityOf(path_);
    if (!file.known || !walFile_.known) return;
    // Of one length always, so that it is written over in place: a file cut
    // to nothing and written again is flushed at once on some file systems.
    const std::string note = platform::format("%020llu %020llu %020lld\n%020llu %020llu %020lld\n",
                                              (unsigned long long)file.device,
                                              (unsigned long long)file.inode, (long long)file.born,
                                              (unsigned long long)walFile_.device,
                                              (unsigned long long)walFile_.inode, (long long)walFile_.born);
    // Written in place and not flushed: it is read only after a run that
    // did not close the store, and a note lost or cut short (a power cut)
    // only leaves the next open unable to tell, and so applying the journal
    // as SQLite always does. Without it the store works on just the same.
    const std::string notePath = ownerNotePath(path_);
    const int fd = ::open(notePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    const bool written = ::pwrite(fd, note.data(), note.size(), 0) == ssize_t(note.size());
    ::close(fd);
    if (written) ownerFile_ = identityOf(notePath);
}

void PersistentStore::dropJournalOfAnotherFile(const std::string& path) {
    const FileIdentity wal = identityOf(path + "-wal");
    if (!wal.known) return;
    const std::optional<std::string> note = readTextFile(ownerNotePath(path));
    if (!note) return;
    unsigned long long fileDevice = 0, fileInode = 0, walDevice = 0, walInode = 0;
    long long fileBorn = 0, walBorn = 0;
    if (std::sscanf(note->c_str(), "%llu %llu %lld %llu %llu %lld", &fileDevice, &fileInode, &fileBorn, &walDevice,
                    &walInode, &walBorn) != 6)
        return;
    const FileIdentity file{true, fileDevice, fileInode, fileBorn};
    const FileIdentity journal{true, walDevice, walInode, walBorn};
    // The very journal that was written beside another file: that file is
    // gone from the name (replaced or deleted), and with it what the journal
    // completes. Both put there anew (a copied folder) belong together.
    if (journal != wal || file == identityOf(path)) return;
    // Kept out of SQLite's way (its index and note go): what it holds can
    // complete no file there is. A journal kept so before stays as it is;
    // this one takes the first name free.
    const std::string journalPath = path + "-wal";
    std::string unapplied;
    int failure = EEXIST;
    for (int n = 1; n <= 100 && unapplied.empty() && failure == EEXIST; n++) {
        const std::string name = path + "-wal.unapplied" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (renameNoReplace(journalPath, name))
            unapplied = name;
        else
            failure = errno;
    }
    if (!unapplied.empty()) {
        platform::logf("ObjectStore: the journal beside %@ was written for a file that is no longer there; it is not "
                       "applied to this one, but kept as %@",
                       path, unapplied);
    } else {
        // Left there, SQLite would apply it to this file.
        platform::logf("ObjectStore: the journal beside %@ was written for a file that is no longer there and cannot "
                       "be kept aside (errno %d: %s); it is removed",
                       path, failure, std::string(std::strerror(failure)));
        ::unlink(journalPath.c_str());
    }
    for (const char* side : {"-shm", "-wal-owner"}) ::unlink((path + side).c_str());
}

PersistentStore::FileAtPath PersistentStore::fileAtPath() const {
    if (!db_) return FileAtPath::Same;
    // SQLite's own check: the name no longer leads to the file it has open.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved) return FileAtPath::Same;
    struct stat info;
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) return FileAtPath::Missing;
    return FileAtPath::Replaced;
}

std::vector<std::string> PersistentStore::storeFiles(const std::string& path) {
    return {path, path + "-wal", path + "-shm", path + "-journal", ownerNotePath(path)};
}

bool PersistentStore::moveStoreFiles(const std::string& from, const std::string& to, Error* error) {
    const auto sources = storeFiles(from);
    const auto targets = storeFiles(to);
    // All files or none: a journal separated from its database loses what it
    // holds, and one left behind would be replayed into a new file there.
    std::vector<size_t> moved;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (renameNoReplace(sources[i], targets[i])) {
            moved.push_back(i);
            continue;
        }
        if (errno == ENOENT && i > 0) continue;  // that side file does not exist
        const int failure = errno;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) renameNoReplace(targets[*it], sources[*it]);
        if (error)
            *error = Error::withDescription("NSPOSIXErrorDomain", failure,
                                            "could not move " + sources[i] + " to " + targets[i] + ": " +
                                                std::strerror(failure));
        return false;
    }
    return true;
}

bool PersistentStore::moveToNewFile(const std::string& path, Error* error) {
    // As SQLite's own failures say it: an I/O error with the system's errno.
    auto systemError = [&](int code, const std::string& what) {
        if (error)
            *error = Error(kObjectStoreErrorDomain, SQLITE_IOERR,
                           Value(Dictionary{{kLocalizedDescriptionKey,
                                             Value(platform::format("%@ [errno %d: %s]", what, code, std::strerror(code)))},
                                            {kObjectStoreSystemErrnoKey, Value((long long)code)}}));
        return false;
    };
    if (!db_) return systemError(EBADF, "no open store to copy to " + path);
    // The copy is written under a name of its own beside the target and takes
    // the target's name only once it is whole. SQLite makes the file itself,
    // with the permissions it gives every store.
    std::string copy = path + ".copy-XXXXXX";
    const int made = ::mkstemp(copy.data());
    if (made < 0) return systemError(errno, "cannot write a copy beside " + path);
    ::close(made);
    ::unlink(copy.c_str());
    auto abandon = [&](const Error& why) {
        ::unlink(copy.c_str());
        if (error) *error = why;
        return false;
    };
    {
        Statement vacuum(db_, "VACUUM INTO ?");
        if (!vacuum.ok()) return abandon(lastError("copy"));
        sqlite3_bind_text(vacuum.get(), 1, copy.c_str(), -1, SQLITE_TRANSIENT);
        errno = 0;
        if (sqlite3_step(vacuum.get()) != SQLITE_DONE) {
            const int callErrno = errno;
            return abandon(lastError("copy", callErrno));
        }
    }
    // VACUUM INTO leaves what it wrote to the system's cache.
    const int written = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (written < 0 || ::fsync(written) != 0) {
        const int failure = errno;
        if (written >= 0) ::close(written);
        ::unlink(copy.c_str());
        return systemError(failure, "cannot write " + copy);
    }
    ::close(written);
    // The journal and index this store has open leave the old name (the store
    // keeps them open), and the note of their owner: beside another file
    // there, they would be taken for its own. What another program put there
    // stays.
    for (const auto& [side, identity] :
         {std::pair{"-wal", walFile_}, std::pair{"-shm", shmFile_}, std::pair{"-wal-owner", ownerFile_}})
        if (identity.known && identityOf(path_ + side) == identity) ::unlink((path_ + side).c_str());
    if (!renameNoReplace(copy, path)) {
        const int failure = errno;
        ::unlink(copy.c_str());
        return systemError(failure, "cannot put the copy at " + path);
    }
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // The old file is no one's any more: closing it folds nothing into any
    // name (SQLite sees that it has moved).
    const int previousVersion = previousVersion_;
    close();
    const bool opened = openAt(path, error);
    previousVersion_ = previousVersion;
    return opened;
}

std::optional<std::vector<PersistentStore::Row>> PersistentStore::fetchRows(const EntityDescription& entity,
                                                                            const std::optional<Predicate>& hint,
                                                                            Error* error) {
    if (!db_) {
        if (error) *error = lastError("fetch " + entity.name);
        return std::nullopt;
    }
    std::string sql = "SELECT Z_PK";
    for (auto& a : entity.attributes) sql += ", " + quoted(a.name);
    sql += " FROM " + quoted(entity.name);
    std::vector<Value> binds;
    if (hint) {
        std::string where = sqlFor(*hint, entity, binds);
        if (where != "1") sql += " WHERE " + where;
    }
    sql += " ORDER BY Z_PK";
    Statement stmt(db_, sql);
    if (!stmt.ok()) {
        if (error) *error = lastError("fetch " + entity.name);
        return std::nullopt;
    }
    for (size_t i = 0; i < binds.size(); ++i) stmt.bind(int(i + 1), binds[i]);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Row row;
        row.rowID = sqlite3_column_int64(stmt.get(), 0);
        for (size_t i = 0; i < entity.attributes.size(); ++i) {
            Value v = stmt.column(int(i + 1), entity.attributes[i].type);
            if (!v.isNull()) row.values[entity.attributes[i].name] = std::move(v);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        const int callErrno = errno;
        if (error) *error = lastError("fetch " + entity.name, callErrno);
        return std::nullopt;
    }
    return rows;
}

bool PersistentStore::apply(std::vector<Change>& changes, Error* error) {
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    // callErrno: errno right after the call that failed, where SQLite keeps none.
    auto fail = [&](const char* what, int callErrno = 0) {
        Error e = lastError(what, callErrno);
        exec("ROLLBACK", nullptr);
        if (error) *error = e;
        return false;
    };
    for (Change& change : changes) {
        const std::string table = quoted(change.entity->name);
        switch (change.kind) {
            case Change::Kind::Insert: {
                std::string columns, marks;
                std::vector<Value> binds;
                for (auto& a : change.entity->attributes) {
                    auto it = change.values.find(a.name);
                    if (it == change.values.end() || it->second.isNull()) continue;
                    columns += (columns.empty() ? "" : ", ") + quoted(a.name);
                    marks += marks.empty() ? "?" : ", ?";
                    binds.push_back(it->second);
                }
                std::string sql = columns.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                                  : "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
                Statement stmt(db_, sql);
                if (!stmt.ok()) return fail("insert");
                for (size_t i = 0; i < binds.size(); ++i) stmt.bind(int(i + 1), binds[i]);
                if (sqlite3_step(stmt.get()) != SQLITE_DONE) return fail("insert", errno);
                if (change.assignedRowID) *change.assignedRowID = sqlite3_last_insert_rowid(db_);
                break;
            }
            case Change::Kind::Update: {
                if (change.values.empty()) break;
                std::string sets;
                std::vector<Value> binds;
                for (auto& [key, value] : change.values) {
                    if (!change.entity->attribute(key)) continue;
                    sets += (sets.empty() ? "" : ", ") + quoted(key) + " = ?";
                    binds.push_back(value);
                }
                if (sets.empty()) break;
                Statement stmt(db_, "UPDATE " + table + " SET " + sets + " WHERE Z_PK = ?");
                if (!stmt.ok()) return fail("update");
                for (size_t i = 0; i < binds.size(); ++i) stmt.bind(int(i + 1), binds[i]);
                sqlite3_bind_int64(stmt.get(), int(binds.size() + 1), change.rowID);
                if (sqlite3_step(stmt.get()) != SQLITE_DONE) return fail("update", errno);
                break;
            }
            case Change::Kind::Delete: {
                Statement stmt(db_, "DELETE FROM " + table + " WHERE Z_PK = ?");
                if (!stmt.ok()) return fail("delete");
                sqlite3_bind_int64(stmt.get(), 1, change.rowID);
                if (sqlite3_step(stmt.get()) != SQLITE_DONE) return fail("delete", errno);
                break;
            }
        }
    }
    errno = 0;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit", errno);
    return true;
}

}  // namespace platform
