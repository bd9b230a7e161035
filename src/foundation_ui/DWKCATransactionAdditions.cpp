/*
 * Brackets a block of layer changes in a transaction of its own, so the switched-off actions end
 * with its commit.
 */
#include "foundation_ui/DWKCATransactionAdditions.h"

#include "platform/ui/Transaction.h"

using platform::ui::Transaction;

void DWK_wrapInTransactionWithDisabledActions(const std::function<void()>& block) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    if (block) block();
    Transaction::commit();
}
