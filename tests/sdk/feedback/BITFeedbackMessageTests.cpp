/*
 * Tests one message on its own, without a manager or a service: its defaults, its archive form and
 * its place in a list. A virtual clock makes the default date exact. The archive test passes a
 * message through encodeWithCoder and initWithCoder, where an unset field must come back unset.
 * The ordering test sorts with orderedBefore as the comparison.
 */
#include "sdk/feedback/BITFeedbackMessage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

class BITFeedbackMessageTest : public testsupport::VirtualClockTest {};

TEST_F(BITFeedbackMessageTest, NewMessageHasItsDefaults) {
    BITFeedbackMessage message;
    EXPECT_EQ(message.status(), BITFeedbackMessageStatusSendPending);
    EXPECT_EQ(message.id(), 0);
    EXPECT_FALSE(message.userMessage());
    EXPECT_EQ(message.date(), platform::RunLoop::main().date());
}

TEST_F(BITFeedbackMessageTest, ArchiveRoundTripAndMissingKeys) {
    BITFeedbackMessage message;
    message.setText("hello");
    message.setName("Ann");
    message.setEmail("ann@example.com");
    message.setId(42);
    message.setStatus(BITFeedbackMessageStatusRead);
    message.setUserMessage(true);
    message.setToken("abc");
    auto back = BITFeedbackMessage::initWithCoder(message.encodeWithCoder());
    EXPECT_EQ(back->text(), "hello");
    // Never set, so it has to return as no value and not as an empty string.
    EXPECT_FALSE(back->userID());
    EXPECT_EQ(back->name(), "Ann");
    EXPECT_EQ(back->email(), "ann@example.com");
    EXPECT_EQ(back->date(), message.date());
    EXPECT_EQ(back->id(), 42);
    EXPECT_EQ(back->status(), BITFeedbackMessageStatusRead);
    EXPECT_TRUE(back->userMessage());
    EXPECT_EQ(back->token(), "abc");

    // No date and no id: not now and not 0.
    auto bare = BITFeedbackMessage::initWithCoder(platform::Value(platform::Dictionary{{"text", "x"}}));
    EXPECT_FALSE(bare->date());
    EXPECT_FALSE(bare->id());
    EXPECT_EQ(bare->status(), 0);
}

TEST_F(BITFeedbackMessageTest, OrderingGroupsThenNewestFirst) {
    struct Case {
        int64_t status;
        double date;
        const char* name;
    };
    // Statuses 3 and 4 form one group, sorted by date alone: 300, 200, 100. Archived messages (5)
    // come last even with the newest date, 900, while pending (0) and conflict (1) lead in that
    // order.
    const Case cases[] = {{3, 100, "received"}, {0, 100, "pending"},  {5, 900, "archived new"},
                          {1, 100, "conflict"}, {4, 200, "confirmed"}, {5, 50, "archived old"},
                          {3, 300, "received new"}};
    std::vector<std::shared_ptr<BITFeedbackMessage>> list;
    for (const Case& c : cases) {
        auto m = std::make_shared<BITFeedbackMessage>();
        m->setStatus(c.status);
        m->setDate(platform::Date{c.date});
        m->setText(c.name);
        list.push_back(m);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return BITFeedbackMessage::orderedBefore(*a, *b); });
    std::vector<std::string> order;
    for (const auto& m : list) order.push_back(*m->text());
    EXPECT_EQ(order, (std::vector<std::string>{"pending", "conflict", "received new", "confirmed", "received",
                                               "archived new", "archived old"}));
}

}  // namespace
