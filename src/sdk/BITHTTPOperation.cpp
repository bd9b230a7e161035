/*
 * Runs one HTTP request on the main thread and reports its end to the operation machinery. start()
 * hops to the main thread if needed, the connection's handlers fill the response, body and error
 * there, and finish() closes the operation, after which the completion block passes the result on.
 * Cancelling takes the same way out through finish().
 */
#include "sdk/BITHTTPOperation.h"

#include "platform/base/RunLoop.h"

using platform::net::HTTPURLResponse;
using platform::net::URLConnection;

std::shared_ptr<BITHTTPOperation> BITHTTPOperation::operationWithRequest(platform::net::URLRequest request) {
    return std::shared_ptr<BITHTTPOperation>(new BITHTTPOperation(std::move(request)));
}

void BITHTTPOperation::setCompletion(Completion completion) {
    if (!completion) {
        setCompletionBlock(nullptr);
        return;
    }
    // The operation owns this block, so a strong pointer here would be a cycle that keeps both
    // alive if the operation never ran.
    std::weak_ptr<BITHTTPOperation> weakSelf = std::static_pointer_cast<BITHTTPOperation>(shared_from_this());
    setCompletionBlock([weakSelf, completion = std::move(completion)] {
        auto self = weakSelf.lock();
        if (!self) return;
        // The strong pointer keeps the operation alive until the main queue gets here; a cancel
        // that arrives in the meantime still silences the completion.
        platform::dispatchAsyncMain([self, completion] {
            if (!self->isCancelled()) completion(*self, self->data_, self->error_);
            // Lets the caller's block go.
            self->setCompletionBlock(nullptr);
        });
    });
}

void BITHTTPOperation::start() {
    // A cancelled operation must still finish, or its queue would wait for it.
    if (isCancelled()) {
        finish();
        return;
    }
    if (!platform::isMainThread()) {
        auto self = std::static_pointer_cast<BITHTTPOperation>(shared_from_this());
        platform::dispatchAsyncMain([self] { self->startOnMainThread(); });
        return;
    }
    startOnMainThread();
}

void BITHTTPOperation::startOnMainThread() {
    // Asked again because a cancel may have come in while the hop to the main thread was pending.
    if (isCancelled()) {
        finish();
        return;
    }
    setExecuting(true);
    auto self = std::static_pointer_cast<BITHTTPOperation>(shared_from_this());
    URLConnection::Handlers handlers;
    handlers.didReceiveResponse = [self](URLConnection&, const HTTPURLResponse& response) {
        self->data_ = platform::Bytes();
        self->response_ = response;
    };
    handlers.didReceiveData = [self](URLConnection&, const platform::Bytes& chunk) {
        if (!self->data_) self->data_ = platform::Bytes();
        self->data_->insert(self->data_->end(), chunk.begin(), chunk.end());
    };
    // A partial body is dropped: after 300 received bytes and then a failure, data() is nullopt,
    // not those 300 bytes.
    handlers.didFailWithError = [self](URLConnection&, const platform::Error& error) {
        self->error_ = error;
        self->data_.reset();
        self->finish();
    };
    handlers.didFinishLoading = [self](URLConnection&) {
        if (!self->data_) self->data_ = platform::Bytes();
        self->finish();
    };
    // The SDK's requests follow no redirect: a redirect is their answer.
    platform::net::URLRequest request = request_;
    // Set on a copy, so URLRequest() still returns the request as the caller gave it.
    request.followsRedirects = false;
    connection_ = URLConnection::start(std::move(request), std::move(handlers));
}

void BITHTTPOperation::cancel() {
    if (!platform::isMainThread()) {
        // Marks the operation cancelled at once, before the main thread gets round to stopping the
        // connection.
        platform::Operation::cancel();
        auto self = std::static_pointer_cast<BITHTTPOperation>(shared_from_this());
        platform::dispatchAsyncMain([self] { self->cancel(); });
        return;
    }
    if (connection_) connection_->cancel();
    platform::Operation::cancel();
    // A stopped connection sends no more events: the operation ends here.
    if (isExecuting()) finish();
}

// The handlers hold the operation strongly, so letting the connection go here also ends its hold
// on the operation.
void BITHTTPOperation::finish() {
    connection_.reset();
    didFinish();
}
