// BITHTTPOperation: one HTTP request run as a concurrent operation, so that
// the SDK's client can queue requests and run them one at a time.
//
// Whatever thread the queue starts it on, the connection is made on the main
// thread; the body is gathered in memory (a new response starts it anew); the
// completion (operation, data, error) runs on the main queue after the
// operation has finished, unless it was cancelled. A failure gives no data
// and the error; a finished load the data (maybe empty) and no error; HTTP
// error statuses are no failure here (read response()). No redirect is
// followed: a redirect is the answer.
//
// Cancelling a running operation stops its connection and finishes it at
// once, so that its serial queue goes on.
//
// Threads: start() and cancel() from any thread; the connection, the state
// it fills and the completion live on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/base/OperationQueue.h"
#include "platform/net/URLConnection.h"

class BITHTTPOperation : public platform::Operation {
public:
    using Completion = std::function<void(BITHTTPOperation& operation, const std::optional<platform::Bytes>& data,
                                          const std::optional<platform::Error>& error)>;

    static std::shared_ptr<BITHTTPOperation> operationWithRequest(platform::net::URLRequest request);

    // Null removes the completion.
    void setCompletion(Completion completion);

    void start() override;
    void cancel() override;
    bool isConcurrent() const override { return true; }

    const platform::net::URLRequest& URLRequest() const { return request_; }
    // The body so far; none after a failure.
    std::optional<platform::Bytes> data() const { return data_; }
    const std::optional<platform::net::HTTPURLResponse>& response() const { return response_; }
    const std::optional<platform::Error>& error() const { return error_; }

protected:
    explicit BITHTTPOperation(platform::net::URLRequest request) : request_(std::move(request)) {}

private:
    void startOnMainThread();
    void finish();

    platform::net::URLRequest request_;
    std::shared_ptr<platform::net::URLConnection> connection_;
    std::optional<platform::Bytes> data_;
    std::optional<platform::net::HTTPURLResponse> response_;
    std::optional<platform::Error> error_;
};
