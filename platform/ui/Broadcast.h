// Registered broadcast messages: one id per name for the life of the process, and posting
// that queues a message to every listener and never waits for them. Where a D-Bus session bus
// is connected, a posted message is also emitted as a signal named after the message, so other
// programs (kxv watch) see it.
#pragma once

#include <functional>
#include <memory>

#include "platform/types/CString.h"

namespace kxv::ui {

using BroadcastHandler = std::function<void(unsigned message, long wParam, long lParam)>;

// The id of the message of that name, from 0xC000 upward; the same name always gets the same
// id. 0 for an empty name or when the ids are used up.
unsigned RegisterWindowMessage(const CString& name);
// The name a registered id was made for; empty for any other id.
CString GetRegisteredMessageName(unsigned message);

// Queues the message to every listener that exists now; none is called before this returns.
// With an application object the event loop delivers it; without one, ProcessPostedMessages
// does. Call on the user-interface thread.
void PostBroadcast(unsigned message, long wParam, long lParam);
// Delivers the messages queued so far, in the order they were posted. Messages posted by the
// listeners meanwhile wait for the next delivery.
void ProcessPostedMessages();

// Receives every broadcast posted while it lives.
class BroadcastListener {
public:
    explicit BroadcastListener(BroadcastHandler handler);
    ~BroadcastListener();
    BroadcastListener(const BroadcastListener&) = delete;
    BroadcastListener& operator=(const BroadcastListener&) = delete;

private:
    unsigned long long m_id;
};

// Where broadcasts appear on the session bus: signals of this interface at this path, with the
// two parameters as 64-bit integers.
constexpr char kBroadcastBusPath[] = "/org/kxvalidation/Broadcast";
constexpr char kBroadcastBusInterface[] = "org.kxvalidation.Broadcast";

// Receives the broadcast signals of every process on the session bus, while it lives. Needs an
// application object; signals arrive from its event loop.
class BusBroadcastWatcher {
public:
    using Handler = std::function<void(const CString& name, long wParam, long lParam)>;

    explicit BusBroadcastWatcher(Handler handler);
    ~BusBroadcastWatcher();
    BusBroadcastWatcher(const BusBroadcastWatcher&) = delete;
    BusBroadcastWatcher& operator=(const BusBroadcastWatcher&) = delete;

    // False when there is no session bus or it refused the subscription.
    bool IsWatching() const { return m_watching; }

private:
    class Receiver;
    std::unique_ptr<Receiver> m_receiver;
    bool m_watching = false;
};

}  // namespace kxv::ui
