// Running layer changes without implicit animations
// (CATransaction(DWKCATransactionAdditions)). Main thread only.
#pragma once

#include <functional>

// Begins a transaction, switches its actions off, runs the block, commits.
void DWK_wrapInTransactionWithDisabledActions(const std::function<void()>& block);
