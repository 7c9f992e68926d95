// Broadcast bookkeeping: names and ids, listeners, the queue of posted messages, and the
// session-bus side. Everything runs on the user-interface thread, so nothing is locked.
#include "platform/ui/Broadcast.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kxv::ui {

namespace {

// Registered ids run from 0xC000 to 0xFFFF, so at most 0x4000 names; 0 means registration failed.
constexpr unsigned kFirstMessageId = 0xC000;
constexpr unsigned kLastMessageId = 0xFFFF;

struct Posted {
    unsigned message;
    long wParam;
    long lParam;
    unsigned long long lastListener;  // listeners registered later do not get it
};

struct BroadcastState {
    std::map<std::string, unsigned> ids;
    std::vector<std::string> names;  // by id - kFirstMessageId
    std::map<unsigned long long, BroadcastHandler> listeners;
    // Only ever incremented, so listener ids are never reused and their order is registration
    // order, which Posted::lastListener relies on.
    unsigned long long lastListener = 0;
    std::deque<Posted> queue;
};

BroadcastState& State() {
    static BroadcastState state;
    return state;
}

// D-Bus member names: letters, digits and underscores, not starting with a digit.
bool IsBusMemberName(const std::string& name) {
    // 255 bytes is the bus's limit on member names.
    if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char ch : name) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void EmitOnBus(unsigned message, long wParam, long lParam) {
    // Qt's bus connection needs the application object.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // An unregistered id gives an empty name, and names with other characters fail the check, so
    // such messages stay local.
    const std::string name = GetRegisteredMessageName(message).str();
    if (!IsBusMemberName(name)) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kBroadcastBusPath, kBroadcastBusInterface,
                                                     QString::fromStdString(name));
    signal << static_cast<qint64>(wParam) << static_cast<qint64>(lParam);
    bus.send(signal);
}

}  // namespace

unsigned RegisterWindowMessage(const CString& name) {
    if (name.IsEmpty()) {
        return 0;
    }
    BroadcastState& state = State();
    const auto found = state.ids.find(name.str());
    if (found != state.ids.end()) {
        return found->second;
    }
    // Ids follow registration order: the first name gets 0xC000, the second 0xC001; a known name
    // returns its existing id.
    const unsigned id = kFirstMessageId + static_cast<unsigned>(state.names.size());
    if (id > kLastMessageId) {
        return 0;
    }
    state.ids.emplace(name.str(), id);
    state.names.push_back(name.str());
    return id;
}

CString GetRegisteredMessageName(unsigned message) {
    const BroadcastState& state = State();
    // The first test also keeps the unsigned subtraction from wrapping below 0xC000.
    if (message < kFirstMessageId || message - kFirstMessageId >= state.names.size()) {
        return CString();
    }
    return CString(state.names[message - kFirstMessageId]);
}

void PostBroadcast(unsigned message, long wParam, long lParam) {
    BroadcastState& state = State();
    // Snapshots the listener counter so only listeners existing now receive this message.
    state.queue.push_back({message, wParam, lParam, state.lastListener});
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Each post queues one call on the application's event loop; without an application,
        // messages wait for a direct call.
        QMetaObject::invokeMethod(app, &ProcessPostedMessages, Qt::QueuedConnection);
    }
    // The bus signal goes out at once, before local listeners run.
    EmitOnBus(message, wParam, lParam);
}

void ProcessPostedMessages() {
    BroadcastState& state = State();
    // Only messages present at entry are handled; later posts by handlers wait for their own
    // scheduled call. The empty check covers a handler that drained the queue re-entrantly.
    for (std::size_t count = state.queue.size(); count > 0 && !state.queue.empty(); --count) {
        const Posted posted = state.queue.front();
        state.queue.pop_front();
        // Ids are gathered first because handlers may add or remove listeners, which would break
        // iteration over the map.
        std::vector<unsigned long long> receivers;
        for (const auto& [id, handler] : state.listeners) {
            if (id <= posted.lastListener) {
                receivers.push_back(id);
            }
        }
        for (const unsigned long long id : receivers) {
            // A listener may remove itself or others while it runs.
            const auto it = state.listeners.find(id);
            if (it != state.listeners.end()) {
                // Copied so a handler that destroys its own listener does not destroy the function
                // while it runs.
                const BroadcastHandler handler = it->second;
                handler(posted.message, posted.wParam, posted.lParam);
            }
        }
    }
}

// Taking the next id means messages posted earlier, whose snapshot is smaller, never reach this
// listener.
BroadcastListener::BroadcastListener(BroadcastHandler handler) : m_id(++State().lastListener) {
    State().listeners.emplace(m_id, std::move(handler));
}

BroadcastListener::~BroadcastListener() {
    // Queued messages skip a removed listener because delivery looks each id up again.
    State().listeners.erase(m_id);
}

class BusBroadcastWatcher::Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(Handler handler) : m_handler(std::move(handler)) {}

public slots:
    void OnSignal(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        // Expects exactly the two qint64 values EmitOnBus sends. The handler gets the member name,
        // not an id, because ids follow each process's own registration order.
        if (arguments.size() != 2) {
            return;
        }
        m_handler(CString(message.member().toStdString()),
                  static_cast<long>(arguments[0].toLongLong()),
                  static_cast<long>(arguments[1].toLongLong()));
    }

private:
    Handler m_handler;
};

BusBroadcastWatcher::BusBroadcastWatcher(Handler handler)
    : m_receiver(std::make_unique<Receiver>(std::move(handler))) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // An empty signal name subscribes to every signal of the interface.
    m_watching =
        bus.isConnected() && bus.connect(QString(), kBroadcastBusPath, kBroadcastBusInterface,
                                         QString(), m_receiver.get(), SLOT(OnSignal(QDBusMessage)));
}

BusBroadcastWatcher::~BusBroadcastWatcher() {
    if (m_watching) {
        QDBusConnection::sessionBus().disconnect(QString(), kBroadcastBusPath,
                                                 kBroadcastBusInterface, QString(),
                                                 m_receiver.get(), SLOT(OnSignal(QDBusMessage)));
    }
}

}  // namespace kxv::ui

#include "Broadcast.moc"
