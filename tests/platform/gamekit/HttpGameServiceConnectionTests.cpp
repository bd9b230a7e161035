// The client's files beside the player's secret and what it takes from the
// service's answer to a sign-in, over a stand-in service that records every
// request: a secret file that holds no secret the service could take is said
// with the file and why, nothing is asked and the file stays as it was; a
// token file that holds no token is passed over (said once) and replaced by
// the next sign-in's; a token in an answer that is no token the service makes
// is neither kept nor sent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

const std::string kGoodSecret = "0123456789abcdef0123456789abcdef";
const std::string kServiceToken(64, 'c');

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// How a file stands before a sign-in: its bytes, or a folder, or a file that
// cannot be opened: one of mode 000, or a link to itself (which even root
// cannot read through: the tests may run as root, who reads the other).
enum class Shape { Bytes, Folder, NoPermission, LinkLoop };

void make(const std::string& path, Shape shape, const std::string& bytes) {
    std::filesystem::remove_all(path);
    switch (shape) {
    case Shape::Bytes: writeText(path, bytes); break;
    case Shape::Folder: std::filesystem::create_directory(path); break;
    case Shape::NoPermission:
        writeText(path, bytes);
        ::chmod(path.c_str(), 0);
        break;
    case Shape::LinkLoop: std::filesystem::create_symlink(path, path); break;
    }
}

class HttpConnectionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The stand-in service answers a sign-in with an account and the
        // token the test sets.
        service_.on("POST", "/v1/signin", [this](const testsupport::RecordedRequest&) {
            nlohmann::json answer{{"playerID", "G:0123456789abcdef"}, {"alias", "alice"}, {"token", answerToken_}};
            return testsupport::Reply(200, answer.dump(), "application/json");
        });
        service_.on("POST", "/v1/friends", [](const testsupport::RecordedRequest&) {
            return testsupport::Reply(200, R"({"playerIDs":[]})", "application/json");
        });
    }
    std::shared_ptr<GameServiceConnection> connect() {
        return makeHttpConnection("http://127.0.0.1:" + std::to_string(service_.port()), "alice", secretFile_);
    }
    // The sign-ins' bodies as the service received them.
    std::vector<nlohmann::json> signIns() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : service_.requests())
            if (r.path == "/v1/signin") out.push_back(nlohmann::json::parse(r.body, nullptr, false));
        return out;
    }
    static long count(const platform::LogCapture& log, const std::string& text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    testsupport::TempDir dir_;
    const std::string secretFile_ = dir_.path() + "/game-service-secret";
    const std::string tokenFile_ = secretFile_ + ".token";
    testsupport::ServiceServer service_;
    std::string answerToken_ = kServiceToken;
};

// Each state of the secret file: the sign-in fails on this computer as the
// refusal that names the file and why, the service is asked nothing, the file
// is left as it was; mended, the next sign-in goes out with the secret.
TEST_F(HttpConnectionFiles, ASecretFileThatHoldsNoSecretIsSaidAndNothingIsAsked) {
    struct Case {
        const char* name;
        Shape shape;
        std::string bytes;
        long code;        // underneath the refusal
        const char* why;  // in its description, after the file's path
    };
    const Case cases[] = {
        {"not UTF-8", Shape::Bytes, "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n", kSecretFileUnusableCode,
         " holds no secret (its first line is not UTF-8 text)"},
        {"not UTF-8, with a NUL", Shape::Bytes, std::string("\xff\xfe\x00\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n", 12),
         kSecretFileUnusableCode, " holds no secret (its first line holds a NUL character)"},
        {"a NUL inside", Shape::Bytes, std::string("abcdefgh\0ijklmnop\n", 18), kSecretFileUnusableCode,
         " holds no secret (its first line holds a NUL character)"},
        {"too long for the service", Shape::Bytes, std::string(5000, 'a') + "\n", kSecretFileUnusableCode,
         " holds no secret (its first line is longer than 256 bytes)"},
        {"257 bytes", Shape::Bytes, std::string(257, 'a'), kSecretFileUnusableCode,
         " holds no secret (its first line is longer than 256 bytes)"},
        {"empty", Shape::Bytes, "", kSecretFileUnusableCode, " holds no secret (its first line is empty"},
        {"short", Shape::Bytes, "short\n", kSecretFileUnusableCode, " holds no secret (its first line is empty"},
        {"a line break first", Shape::Bytes, "\n" + kGoodSecret + "\n", kSecretFileUnusableCode,
         " holds no secret (its first line is empty"},
        {"a folder", Shape::Folder, "", kSecretFileUnusableCode, " holds no secret (it is a folder)"},
        {"mode 000", Shape::NoPermission, kGoodSecret + "\n", kSecretFileUnreadableCode,
         " cannot be read: Permission denied"},
        {"cannot be opened", Shape::LinkLoop, "", kSecretFileUnreadableCode,
         " cannot be read: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shape == Shape::NoPermission && ::geteuid() == 0) continue;  // root reads it
        make(secretFile_, c.shape, c.bytes);
        auto connection = connect();
        auto result = connection->signIn();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, GameServiceErrorInvalidCredentials);
        EXPECT_EQ(result.error->underlyingCode, c.code);
        EXPECT_NE(result.error->message.find(secretFile_ + c.why), std::string::npos) << result.error->message;
        EXPECT_TRUE(signIns().empty()) << "the service was asked";
        if (c.shape == Shape::Bytes) {
            EXPECT_EQ(fileText(secretFile_), c.bytes) << "the file was changed";
        }
        if (c.shape == Shape::NoPermission) {
            EXPECT_EQ(std::filesystem::status(secretFile_).permissions(), std::filesystem::perms::none);
        }
        if (c.shape == Shape::Folder) {
            EXPECT_TRUE(std::filesystem::is_directory(secretFile_));
        }
        if (c.shape == Shape::LinkLoop) {
            EXPECT_TRUE(std::filesystem::is_symlink(secretFile_));
        }

        // Mended: the sign-in goes out with the secret.
        make(secretFile_, Shape::Bytes, kGoodSecret + "\n");
        auto mended = connection->signIn();
        ASSERT_TRUE(mended.ok()) << mended.error->message;
        ASSERT_EQ(signIns().size(), 1u);
        EXPECT_EQ(signIns()[0].value("secret", ""), kGoodSecret);
        service_.clearRequests();
        std::filesystem::remove(tokenFile_);
    }
}

// A file written on another system ends its line with CR LF: the CR is the
// line's end, not part of the secret.
TEST_F(HttpConnectionFiles, ASecretLineEndingInCrLfIsTheSecret) {
    make(secretFile_, Shape::Bytes, kGoodSecret + "\r\n");
    auto result = connect()->signIn();
    ASSERT_TRUE(result.ok()) << result.error->message;
    ASSERT_EQ(signIns().size(), 1u);
    EXPECT_EQ(signIns()[0].value("secret", ""), kGoodSecret);
}

// Each state of the token file: the sign-in goes out without a token (only
// what the service makes is sent), the log says once which file is passed
// over and why, and the sign-in's token takes its place where it can. A
// token as the service makes it is sent.
TEST_F(HttpConnectionFiles, ATokenFileThatHoldsNoTokenIsPassedOverAndReplaced) {
    struct Case {
        const char* name;
        Shape shape;
        std::string bytes;
        const char* why;       // in the log, after the file's path; none when it is sent
        bool replaced = true;  // by the sign-in's token
    };
    const Case cases[] = {
        {"a token", Shape::Bytes, std::string(64, 'a') + "\n", nullptr},
        {"a token, CR LF", Shape::Bytes, std::string(64, 'a') + "\r\n", nullptr},
        {"not UTF-8", Shape::Bytes, std::string(64, '\xff') + "\n", " is passed over: it holds no token"},
        {"NULs", Shape::Bytes, std::string(64, '\0'), " is passed over: it holds no token"},
        {"a header after a CR LF", Shape::Bytes, "abc\r\nX-Injected: yes\r\n", " is passed over: it holds no token"},
        {"a CR inside", Shape::Bytes, std::string(32, 'a') + "\r" + std::string(31, 'a') + "\n",
         " is passed over: it holds no token"},
        {"too long", Shape::Bytes, std::string(65, 'a') + "\n", " is passed over: it holds no token"},
        {"short", Shape::Bytes, "abc\n", " is passed over: it holds no token"},
        {"empty", Shape::Bytes, "", " is passed over: it holds no token"},
        {"capitals", Shape::Bytes, std::string(64, 'A') + "\n", " is passed over: it holds no token"},
        {"a folder", Shape::Folder, "", " is passed over: it is a folder", false},
        {"cannot be opened", Shape::LinkLoop, "", " is passed over: it cannot be read: Too many levels", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(secretFile_, Shape::Bytes, kGoodSecret + "\n");
        make(tokenFile_, c.shape, c.bytes);
        platform::LogCapture log;
        auto connection = connect();
        auto result = connection->signIn();
        ASSERT_TRUE(result.ok()) << result.error->message;
        auto again = connection->signIn();
        ASSERT_TRUE(again.ok()) << again.error->message;
        const auto bodies = signIns();
        ASSERT_EQ(bodies.size(), 2u);
        if (!c.why) {
            EXPECT_EQ(bodies[0].value("token", ""), std::string(64, 'a'));
            EXPECT_EQ(count(log, tokenFile_), 0);
        } else {
            EXPECT_FALSE(bodies[0].contains("token")) << bodies[0].dump();
            EXPECT_EQ(count(log, tokenFile_ + c.why), 1) << "said once, whatever the sign-ins";
        }
        for (const auto& r : service_.requests())
            EXPECT_FALSE(r.header("X-Injected")) << "a header came from the token file";
        if (c.replaced) {
            EXPECT_EQ(fileText(tokenFile_), kServiceToken + "\n");
            EXPECT_EQ(bodies[1].value("token", ""), kServiceToken) << "the sign-in's token is not shown at the next";
        }
        service_.clearRequests();
        std::filesystem::remove(tokenFile_);
    }
}

// A service's answer whose token is none the service makes (NULs, a line
// break with a header after it, another length, not a string): the sign-in is
// a malformed answer, the token is not written, and no call goes out with it.
TEST_F(HttpConnectionFiles, ATokenInAnAnswerThatIsNoTokenIsNeitherKeptNorSent) {
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"NULs", std::string(64, '\0')},
        {"a header after a CR LF", std::string(40, 'a') + "\r\nX-Injected: yes"},
        {"not hex", std::string(64, 'z')},
        {"63 digits", std::string(63, 'a')},
        {"a number", 12345},
    };
    make(secretFile_, Shape::Bytes, kGoodSecret + "\n");
    const std::string kept = std::string(64, 'b') + "\n";
    for (const auto& [name, token] : cases) {
        SCOPED_TRACE(name);
        make(tokenFile_, Shape::Bytes, kept);
        service_.on("POST", "/v1/signin", [token = token](const testsupport::RecordedRequest&) {
            nlohmann::json answer{{"playerID", "G:0123456789abcdef"}, {"alias", "alice"}, {"token", token}};
            return testsupport::Reply(200, answer.dump(), "application/json");
        });
        auto connection = connect();
        auto result = connection->signIn();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, GameServiceErrorCommunicationsFailure);
        EXPECT_NE(result.error->message.find("malformed sign-in answer"), std::string::npos) << result.error->message;
        EXPECT_EQ(fileText(tokenFile_), kept) << "the answer's token was written";
        auto friends = connection->loadFriends();
        EXPECT_FALSE(friends.ok());
        for (const auto& r : service_.requests()) {
            EXPECT_NE(r.path, "/v1/friends") << "a call went out on the answer's token";
            EXPECT_FALSE(r.header("X-Injected"));
        }
        service_.clearRequests();
    }
}

}  // namespace
