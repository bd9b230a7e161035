// BITRazereAppClient: builds requests against a base URL and runs them one at
// a time, as BITHTTPOperations on its own serial queue. A GET carries its
// parameters in the query, unescaped; every other method sends them as a
// multipart/form-data body under the boundary "----FOO". The two part
// builders are the SDK's common ones: other requests of the SDK assemble
// their bodies with them.
//
// Main thread: building, enqueueing and cancelling; completions arrive on the
// main queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/OperationQueue.h"
#include "sdk/BITHTTPOperation.h"

inline constexpr const char* kBITMultipartBoundary = "----FOO";

class BITRazereAppClient {
public:
    using Parameters = std::map<std::string, std::string>;
    using Completion = BITHTTPOperation::Completion;

    explicit BITRazereAppClient(std::string baseURL);
    // Cancels every operation it has queued.
    ~BITRazereAppClient();

    const std::string& baseURL() const { return baseURL_; }
    void setBaseURL(std::string baseURL) { baseURL_ = std::move(baseURL); }
    // Made on first use, one operation at a time.
    std::shared_ptr<platform::OperationQueue> operationQueue();
    void setOperationQueue(std::shared_ptr<platform::OperationQueue> queue) { queue_ = std::move(queue); }

    platform::net::URLRequest requestWithMethod(const std::string& method, const std::optional<std::string>& path,
                                                const std::optional<Parameters>& parameters) const;
    std::shared_ptr<BITHTTPOperation> operationWithURLRequest(platform::net::URLRequest request,
                                                              Completion completion) const;
    void getPath(const std::optional<std::string>& path, const std::optional<Parameters>& parameters,
                 Completion completion);
    void postPath(const std::optional<std::string>& path, const std::optional<Parameters>& parameters,
                  Completion completion);
    void enqeueHTTPOperation(std::shared_ptr<BITHTTPOperation> operation);
    // Cancels the queued and running operations of the method (any without
    // one) whose URL is the path's on the base URL (any without one); the count.
    unsigned cancelOperationsWithPath(const std::optional<std::string>& path, const std::optional<std::string>& method);

    // One text part: content type "text".
    static platform::Bytes dataWithPostValue(const std::string& value, const std::string& key,
                                             const std::string& boundary);
    static platform::Bytes dataWithPostValue(const platform::Bytes& value, const std::string& key,
                                             const std::string& contentType, const std::string& boundary,
                                             const std::optional<std::string>& filename);
    // "k=v&k2=v2", in the parameters' order, nothing escaped.
    static std::string queryStringFromParameters(const Parameters& parameters);

    BITRazereAppClient(const BITRazereAppClient&) = delete;
    BITRazereAppClient& operator=(const BITRazereAppClient&) = delete;

private:
    std::string urlForPath(const std::string& path) const;

    std::string baseURL_;
    std::shared_ptr<platform::OperationQueue> queue_;
};
