// The kxv program's side of a call of the instrument service (see Daemon.cpp for the
// interface).
#include "service/Client.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "platform/io/DurableFile.h"
#include "platform/utility/UserInput.h"

namespace kxv::service {

namespace {

constexpr char kStopped[] =
    "kxv: the instrument service stopped during the call; what it had not finished was not "
    "stored\n";

// How long a call may go without a word from the service: KXV_SERVICE_TIMEOUT seconds.
int SilenceLimitSeconds() {
    const char* text = std::getenv("KXV_SERVICE_TIMEOUT");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 600;
}

std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What the service is told of a file the command names.
nlohmann::json Describe(const std::string& path, const FileArgument& file) {
    nlohmann::json described{{"index", file.index}, {"output", file.output}};
    struct stat info {};
    if (file.output) {
        described["state"] = ::stat(path.c_str(), &info) == 0           ? "exists"
                             : ::stat(Folder(path).c_str(), &info) == 0 ? "absent"
                                                                        : "no-folder";
        return described;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        described["state"] = errno == ENOENT ? "missing" : "unreadable";
        return described;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (!in && !in.eof()) {
        described["state"] = "unreadable";
        return described;
    }
    described["state"] = "file";
    described["data"] = QByteArray::fromStdString(contents.str()).toBase64().toStdString();
    return described;
}

class Caller : public QObject {
    Q_OBJECT

public:
    Caller(QDBusConnection bus, QString token) : m_bus(std::move(bus)), m_token(std::move(token)) {
        m_silence.setSingleShot(true);
        m_silence.setInterval(SilenceLimitSeconds() * 1000);
        m_input.setEnabled(false);
        connect(&m_input, &QSocketNotifier::activated, this, &Caller::InputReadable);
        connect(&m_silence, &QTimer::timeout, this, [this]() {
            m_timedOut = true;
            QCoreApplication::exit(1);
        });
    }

    ~Caller() override { RestoreTerminal(); }

    bool TimedOut() const { return m_timedOut; }
    int Received() const { return m_received; }
    void Watch() { m_silence.start(); }

public slots:
    void Output(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].toString() != m_token) {
            return;
        }
        m_silence.start();
        ++m_received;
        const QByteArray text = arguments[2].toByteArray();
        std::ostream& stream = arguments[1].toInt() == 2 ? std::cerr : std::cout;
        stream.write(text.constData(), text.size());
        stream.flush();
    }

    // The command reads a line: it is read from standard input as it comes, so that the call
    // still ends when the service goes while the user has not answered yet.
    void Input(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 2 || arguments[0].toString() != m_token) {
            return;
        }
        m_silence.stop();
        if (arguments[1].toBool() && ::isatty(STDIN_FILENO) != 0 &&
            ::tcgetattr(STDIN_FILENO, &m_terminal) == 0) {
            termios noEcho = m_terminal;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            m_quiet = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho) == 0;
        }
        m_asked = true;
        if (!TryAnswer()) {
            m_input.setEnabled(true);
        }
    }

    void InputReadable() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n <= 0) {
            m_ended = true;
        } else {
            m_buffered.append(buffer, static_cast<std::size_t>(n));
        }
        if (!m_asked || TryAnswer() || m_ended) {
            m_input.setEnabled(false);
        }
    }

private:
    // Answers the question when a whole line, or the end of the input, is there.
    bool TryAnswer() {
        const auto end = m_buffered.find('\n');
        if (end == std::string::npos && !m_ended) {
            return false;
        }
        const bool given = end != std::string::npos || !m_buffered.empty();
        std::string line = m_buffered.substr(0, end);
        m_buffered.erase(0, end == std::string::npos ? std::string::npos : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        RestoreTerminal();
        m_asked = false;
        QDBusMessage answer =
            QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, "Answer");
        answer << m_token << given << QString::fromStdString(line);
        answer.setAutoStartService(false);
        m_bus.send(answer);
        m_silence.start();
        return true;
    }

    void RestoreTerminal() {
        if (m_quiet) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_terminal);
            m_quiet = false;
        }
    }

    QDBusConnection m_bus;
    QString m_token;
    QTimer m_silence;
    bool m_timedOut = false;
    int m_received = 0;  // Output signals taken
    QSocketNotifier m_input{STDIN_FILENO, QSocketNotifier::Read};
    std::string m_buffered;  // input read but not yet answered with
    bool m_asked = false;    // a question waits for its line
    bool m_ended = false;    // standard input is at its end
    termios m_terminal{};
    bool m_quiet = false;  // echo is off until the line is read
};

// Writes the files the command made where the caller named them; false (and a line on
// stderr) for each that cannot be written.
bool WriteOutputs(const std::string& outputsText, const std::vector<std::string>& args,
                  const std::vector<FileArgument>& files) {
    bool whole = true;
    for (const auto& output : nlohmann::json::parse(outputsText)) {
        const std::size_t index = output.at("index").get<std::size_t>();
        bool named = false;
        for (const FileArgument& file : files) {
            named = named || (file.output && file.index == index);
        }
        if (!named || index >= args.size()) {
            continue;  // not a file this call named as one it writes
        }
        const std::string& path = args[index];
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(output.at("data").get<std::string>()));
        const auto mode = static_cast<mode_t>(output.at("mode").get<unsigned>() & 0777);
        try {
            kxv::io::WriteFile(path, std::string_view(bytes.constData(), bytes.size()),
                               kxv::io::Placing::Replace, mode);
        } catch (const std::system_error& e) {
            std::cerr << "kxv: " << e.what() << "\n";
            whole = false;
        }
    }
    return whole;
}

}  // namespace

int RunThroughService(Mode mode, const std::vector<std::string>& args,
                      const std::vector<FileArgument>& files) {
    int argc = 1;
    char name[] = "kxv";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QDBusConnection bus =
        mode == Mode::Session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::cerr << "kxv: the instrument service cannot be reached: no connection to the "
                  << ModeName(mode) << " bus (" << bus.lastError().message().toStdString() << ")\n";
        return 1;
    }

    nlohmann::json described = nlohmann::json::array();
    QStringList arguments;
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    for (const FileArgument& file : files) {
        described.push_back(Describe(args.at(file.index), file));
    }

    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Caller caller(bus, token);
    // The service's signals are sent to this connection alone and carry the call's token,
    // which only the service has. They are taken from any sender: a match on the service's
    // name would lose those that come before the bus library has learnt who owns it.
    bus.connect(QString(), kObjectPath, kInterface, "Output", &caller, SLOT(Output(QDBusMessage)));
    bus.connect(QString(), kObjectPath, kInterface, "Input", &caller, SLOT(Input(QDBusMessage)));

    QDBusMessage run = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, "Run");
    run << token << arguments << QString::fromStdString(described.dump()) << kxv::InputIsTerminal();
    QDBusPendingCallWatcher watcher(bus.asyncCall(run, std::numeric_limits<int>::max()));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &application,
                     []() { QCoreApplication::exit(0); });
    // A service that leaves the bus mid-call does not always get its caller an error reply:
    // its name losing its owner ends the call as well.
    bool stopped = false;
    QDBusServiceWatcher owner(kBusName, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&owner, &QDBusServiceWatcher::serviceOwnerChanged, &application,
                     [&stopped](const QString&, const QString& oldOwner, const QString&) {
                         if (!oldOwner.isEmpty()) {
                             stopped = true;
                             QCoreApplication::exit(1);
                         }
                     });
    caller.Watch();
    application.exec();
    if (stopped && !watcher.isFinished()) {
        std::cerr << kStopped;
        return 1;
    }

    if (caller.TimedOut()) {
        std::cerr << "kxv: the instrument service did not answer within " << SilenceLimitSeconds()
                  << " s; the call was given up\n";
        return 1;
    }
    const QDBusPendingReply<int, QString, int> reply = watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected) {
            std::cerr << kStopped;
        } else if (error.type() == QDBusError::ServiceUnknown) {
            std::cerr << "kxv: the instrument service is not running ("
                      << error.message().toStdString() << ")\n";
        } else {
            std::cerr << "kxv: the instrument service refused the call: "
                      << error.message().toStdString() << "\n";
        }
        return 1;
    }
    // The reply may overtake the last of the output on its way through this process's bus
    // library: what the service sent before it is taken first.
    QElapsedTimer waited;
    waited.start();
    while (caller.Received() < reply.argumentAt<2>() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const int code = reply.argumentAt<0>();
    if (!WriteOutputs(reply.argumentAt<1>().toStdString(), args, files)) {
        return code == 0 ? 1 : code;
    }
    return code;
}

}  // namespace kxv::service

#include "Client.moc"
