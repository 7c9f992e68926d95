// Registered broadcast messages: ids per name, delivery that never happens inside the post,
// post order, and the session-bus signal other programs watch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/ui/Broadcast.h"

using namespace kxv::ui;

namespace {

using Delivery = std::tuple<unsigned, long, long>;

// Ids are expected to come from 0xC000 to 0xFFFF, to be the same for equal names, and to differ
// between names.
TEST(BroadcastTest, OneIdPerNameFromTheRegisteredRange) {
    const unsigned update = RegisterWindowMessage("KaxonUpdateValReports");
    const unsigned other = RegisterWindowMessage("KxvTestOtherMessage");
    EXPECT_GE(update, 0xC000u);
    EXPECT_LE(update, 0xFFFFu);
    // The same text built at run time gets the same id, so the id follows the name's content and
    // not the literal's address.
    EXPECT_EQ(RegisterWindowMessage(CString("Kaxon") + "UpdateValReports"), update);
    EXPECT_NE(other, update);
    EXPECT_EQ(GetRegisteredMessageName(update), "KaxonUpdateValReports");
    // An id below the range has no registered name and gives an empty string.
    EXPECT_EQ(GetRegisteredMessageName(0x0400), "");
    // The empty name gets 0, which lies outside the range.
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(BroadcastTest, ListenersGetMessagesLaterAndInPostOrder) {
    const unsigned id = RegisterWindowMessage("KaxonUpdateValReports");
    std::vector<Delivery> first;
    std::vector<Delivery> second;
    BroadcastListener a([&](unsigned m, long w, long l) { first.emplace_back(m, w, l); });
    BroadcastListener b([&](unsigned m, long w, long l) { second.emplace_back(m, w, l); });

    PostBroadcast(id, 0, 0);
    PostBroadcast(id, 2, 0);
    PostBroadcast(id, 3, -1);
    // Posting only queues the message; no listener runs until events are processed.
    EXPECT_TRUE(first.empty()) << "a listener ran inside the post";

    // A single pass of the Qt event loop is expected to deliver all three messages to both
    // listeners, in the order they were posted.
    QCoreApplication::processEvents();
    const std::vector<Delivery> expected{{id, 0, 0}, {id, 2, 0}, {id, 3, -1}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);

    QCoreApplication::processEvents();
    // Neither another event-loop pass nor ProcessPostedMessages may deliver again what has already
    // been delivered.
    ProcessPostedMessages();
    EXPECT_EQ(first.size(), 3u) << "a message was delivered twice";
}

TEST(BroadcastTest, OnlyListenersAliveAtPostAndAtDeliveryReceive) {
    const unsigned id = RegisterWindowMessage("KaxonUpdateValReports");
    int early = 0;
    int late = 0;
    int gone = 0;
    BroadcastListener earlyListener([&](unsigned, long, long) { ++early; });
    std::optional<BroadcastListener> goneListener;
    goneListener.emplace([&](unsigned, long, long) { ++gone; });

    PostBroadcast(id, 0, 0);
    // Made after the post, so the pending message must skip it.
    BroadcastListener lateListener([&](unsigned, long, long) { ++late; });
    // Destroyed before delivery, so its callback, and the counter it captures, must not be
    // touched.
    goneListener.reset();
    ProcessPostedMessages();

    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(gone, 0);
}

TEST(BroadcastTest, MessagesPostedByAListenerWaitForTheNextDelivery) {
    const unsigned id = RegisterWindowMessage("KaxonUpdateValReports");
    std::vector<long> seen;
    // Posts the next value from inside a delivery until w reaches 2, so the chain should run
    // through 0, 1 and 2.
    BroadcastListener echo([&](unsigned, long w, long) {
        seen.push_back(w);
        if (w < 2) {
            PostBroadcast(id, w + 1, 0);
        }
    });
    PostBroadcast(id, 0, 0);
    // Each call delivers only what was queued before it began: the first gives 0, and the next two
    // give 1 and then 2.
    ProcessPostedMessages();
    EXPECT_EQ(seen, std::vector<long>{0});
    ProcessPostedMessages();
    ProcessPostedMessages();
    EXPECT_EQ(seen, (std::vector<long>{0, 1, 2}));
    QCoreApplication::processEvents();  // the queued deliveries find nothing left
    EXPECT_EQ(seen.size(), 3u);
}

TEST(BroadcastTest, PostedMessageAppearsOnTheSessionBus) {
    // The test is skipped when no session bus address is in the environment.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no D-Bus session bus: dbus-daemon could not start a private one";
    }
    std::vector<std::tuple<CString, long, long>> received;
    BusBroadcastWatcher watcher(
        [&](const CString& name, long w, long l) { received.emplace_back(name, w, l); });
    // Without an active watch, no signal could ever be received, so the rest of the test would
    // mean nothing.
    ASSERT_TRUE(watcher.IsWatching());

    // A name that cannot be a signal reaches the listeners only; had it been sent, the bus
    // would deliver it before the next one.
    PostBroadcast(RegisterWindowMessage("not a bus member name"), 1, 0);
    PostBroadcast(RegisterWindowMessage("KaxonUpdateValReports"), 3, 0);
    const QDeadlineTimer deadline(5000);
    // Waits at most 5 s, pumping events in 50 ms slices, and stops as soon as a signal arrives.
    while (received.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Exactly one signal: the message whose name was not a valid member name never reached the
    // bus.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(std::get<0>(received[0]), "KaxonUpdateValReports");
    EXPECT_EQ(std::get<1>(received[0]), 3);
    EXPECT_EQ(std::get<2>(received[0]), 0);
}

}  // namespace
