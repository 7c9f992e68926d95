// The service: one worker process per call, on the service's own database and settings.
//
// The bus interface (org.kxvalidation.Service1 at /org/kxvalidation/Service1):
//   Run(s token, as args, s files, b terminal) -> (i exitCode, s outputs, i sent)
//     args: the kxv command line without the program's name. files: JSON [{"index": N,
//     "output": bool, "state": S, "data": base64}], one per argument that names a file; an
//     input's state is "file" (data: its contents), "missing" or "unreadable"; an output's is
//     "absent", "exists" or "no-folder". outputs: JSON [{"index": N, "mode": M, "data":
//     base64}], one per output file the command wrote. sent: how many Output signals came
//     before the reply (the caller takes them all before it ends).
//   Answer(s token, b given, s line): the caller's answer to its last Input signal.
//   Version() -> s
// Signals to the caller alone, while its call runs:
//   Output(s token, i stream, ay text): 1 standard output, 2 standard error
//   Input(s token, b secret): the command reads a line of the caller's input
//
// The worker is the kxv program, started ahead of its call and waiting on a socket; the call
// comes as one line on it (see service/Worker) and the caller's input after it (see
// platform/utility/UserInput). It runs in a private scratch folder with the files of the call:
// the arguments that name files name their copies there, and the worker's output names them
// as the caller did. It dies with the service. A caller that leaves the bus takes its worker with
// it: what the worker had not committed is rolled back by the database.
#include "service/Daemon.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace kxv::service {

namespace {

// The name of the user with uid, or its number when it has none.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// Whether uid is root or a member of group.
bool MayCall(uid_t uid, const std::string& group) {
    if (uid == 0) {
        return true;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
        return false;
    }
    std::vector<char> groupBuffer(65536);
    struct group groupEntry {};
    struct group* wanted = nullptr;
    if (::getgrnam_r(group.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &wanted) !=
            0 ||
        !wanted) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t gid : groups) {
        if (gid == wanted->gr_gid) {
            return true;
        }
    }
    return false;
}

QByteArray FromBase64(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text));
}

// One argument of a call that names a file: where the worker finds it.
struct CallFile {
    std::size_t index = 0;
    bool output = false;
    std::string original;   // as the caller named it
    std::string copy;       // in the scratch folder
    ino_t placeholder = 0;  // an output that existed: the inode of its empty stand-in
};

// A call in progress.
struct Call {
    QString caller;  // the caller's unique bus name
    QString token;
    QDBusMessage message;
    std::unique_ptr<QTemporaryDir> scratch;
    std::vector<CallFile> files;
    std::unique_ptr<QProcess> worker;
    int channel = -1;  // the service's end of the worker's input channel
    std::unique_ptr<QSocketNotifier> channelNotifier;
    std::string channelBuffer;
    std::string pending[2];  // output not yet sent: standard output, standard error
    int sent = 0;            // Output signals sent so far
    ~Call() {
        channelNotifier.reset();  // before its socket goes
        if (channel >= 0) {
            ::close(channel);
        }
    }
};

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kxvalidation.Service1")

public:
    Service(const ServiceSettings& settings, std::string program, QDBusConnection bus)
        : m_settings(settings),
          m_program(std::move(program)),
          m_bus(std::move(bus)),
          m_watcher(QString(), m_bus, QDBusServiceWatcher::WatchForUnregistration) {
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Service::CallerLeft);
        m_spare = StartWorker();
    }
    ~Service() override {
        if (m_spare.channel >= 0) {
            ::close(m_spare.channel);  // the waiting worker ends when its channel does
        }
    }

public slots:
    QString Version() { return QStringLiteral(KXV_VERSION); }

    void Run(const QString& token, const QStringList& args, const QString& files, bool terminal,
             const QDBusMessage& message) {
        message.setDelayedReply(true);
        const QString caller = message.service();
        const auto uid = m_bus.interface()->serviceUid(caller);
        if (!uid.isValid() || !MayCall(uid.value(), m_settings.group)) {
            m_bus.send(message.createErrorReply(QDBusError::AccessDenied,
                                                "only members of the group " +
                                                    QString::fromStdString(m_settings.group) +
                                                    " may call the instrument service"));
            return;
        }
        if (m_calls.count(Key(caller, token)) != 0) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                "a call with this token is running"));
            return;
        }
        // Known before its worker starts, so that nothing the worker does can miss it.
        const QString key = Key(caller, token);
        Call& call = *(m_calls[key] = std::make_unique<Call>());
        call.caller = caller;
        call.token = token;
        call.message = message;
        try {
            Start(call, args, files.toStdString(), terminal, UserName(uid.value()));
        } catch (const std::exception& e) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, e.what()));
            Forget(key);
            return;
        }
        m_watcher.addWatchedService(caller);
    }

    void Answer(const QString& token, bool given, const QString& line,
                const QDBusMessage& message) {
        const auto found = m_calls.find(Key(message.service(), token));
        if (found == m_calls.end() || found->second->channel < 0) {
            return;
        }
        std::string answer = given ? "1" + line.toStdString() : "0";
        answer.erase(std::remove(answer.begin(), answer.end(), '\n'), answer.end());
        answer += "\n";
        const Call& call = *found->second;
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n =
                ::send(call.channel, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                break;  // the worker ended: its end is reported when it is seen
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    static QString Key(const QString& caller, const QString& token) { return caller + "/" + token; }

    void Start(Call& call, const QStringList& args, const std::string& filesText, bool terminal,
               const std::string& callerName) {
        call.scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kxvd-XXXXXX");
        if (!call.scratch->isValid()) {
            throw std::runtime_error("the service cannot make a scratch folder");
        }
        const std::string scratch = call.scratch->path().toStdString();
        QStringList workerArgs = args;
        const nlohmann::json files = nlohmann::json::parse(filesText.empty() ? "[]" : filesText);
        int number = 0;
        for (const auto& file : files) {
            CallFile named;
            named.index = file.at("index").get<std::size_t>();
            named.output = file.at("output").get<bool>();
            const std::string state = file.at("state").get<std::string>();
            if (named.index >= static_cast<std::size_t>(args.size())) {
                throw std::runtime_error("a file argument is out of range");
            }
            named.original = args[static_cast<int>(named.index)].toStdString();
            std::string base = named.original.substr(named.original.find_last_of('/') + 1);
            if (base.empty() || base == "." || base == "..") {
                base = "file";
            }
            const std::string folder = scratch + "/" + std::to_string(++number);
            ::mkdir(folder.c_str(), 0700);
            named.copy = folder + (state == "no-folder" ? "/missing/" : "/") + base;
            if (state == "file" || state == "unreadable" || state == "exists") {
                QFile copy(QString::fromStdString(named.copy));
                if (!copy.open(QIODevice::WriteOnly)) {
                    throw std::runtime_error("the service cannot copy a file of the call");
                }
                if (state == "file") {
                    copy.write(FromBase64(file.value("data", "")));
                }
                copy.close();
                if (state == "unreadable") {
                    ::chmod(named.copy.c_str(), 0);
                }
                struct stat info {};
                if (state == "exists" && ::stat(named.copy.c_str(), &info) == 0) {
                    named.placeholder = info.st_ino;
                }
            }
            workerArgs[static_cast<int>(named.index)] = QString::fromStdString(named.copy);
            call.files.push_back(named);
        }

        // The waiting worker takes the call; another one starts to wait for the next.
        Worker worker = TakeWorker();
        call.worker = std::move(worker.process);
        call.channel = worker.channel;
        m_spare = StartWorker();
        const QString key = Key(call.caller, call.token);
        connect(call.worker.get(), &QProcess::readyReadStandardOutput, this,
                [this, key]() { Relay(key, false); });
        connect(call.worker.get(), &QProcess::readyReadStandardError, this,
                [this, key]() { Relay(key, false); });
        connect(call.worker.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, key](int code, QProcess::ExitStatus status) {
                    Finished(key, status == QProcess::NormalExit ? code : -1);
                });
        nlohmann::json commandLine = nlohmann::json::array();
        for (const QString& arg : workerArgs) {
            commandLine.push_back(arg.toStdString());
        }
        const nlohmann::json given{{"args", commandLine},
                                   {"folder", scratch},
                                   {"settings",
                                    {{"KXV_SERVICE_CALLER", callerName},
                                     {"KXV_SERVICE_TERMINAL", terminal ? "1" : "0"},
                                     {"XDG_RUNTIME_DIR", scratch}}}};
        const std::string line = given.dump() + "\n";
        if (::send(call.channel, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("the service cannot hand the call to the kxv program");
        }
        call.channelNotifier =
            std::make_unique<QSocketNotifier>(call.channel, QSocketNotifier::Read);
        connect(call.channelNotifier.get(), &QSocketNotifier::activated, this,
                [this, key]() { ChannelReadable(key); });
    }

    // A worker: the kxv program, started with the service's settings, waiting on its channel
    // for a call.
    struct Worker {
        std::unique_ptr<QProcess> process;
        int channel = -1;
    };

    Worker StartWorker() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("the service cannot make the input channel");
        }
        const int workerEnd = ends[1];
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys()) {
            if (key.startsWith("KXV_") || key.startsWith("PG")) {
                environment.remove(key);
            }
        }
        for (const auto& [key, value] : m_settings.commandSettings) {
            environment.insert(QString::fromStdString(key), QString::fromStdString(value));
        }
        environment.insert("KXV_SERVICE", "none");
        environment.insert("KXV_DB", QString::fromStdString(ServiceDatabasePath(m_settings)));
        environment.insert("KXV_BACKUP_DIR", QString::fromStdString(m_settings.backupDir));
        environment.insert("XDG_CONFIG_HOME",
                           QString::fromStdString(ServiceConfigHome(m_settings)));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_settings.stateDir));
        environment.insert("HOME", QString::fromStdString(m_settings.stateDir));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("KXV_SERVICE_SPARE", "1");
        environment.insert("KXV_SERVICE_INPUT_FD", "3");

        Worker worker{std::make_unique<QProcess>(), ends[0]};
        worker.process->setProcessEnvironment(environment);
        worker.process->setWorkingDirectory(QDir::tempPath());
        worker.process->setStandardInputFile(QProcess::nullDevice());
        const pid_t service = ::getpid();
        worker.process->setChildProcessModifier([workerEnd, service]() {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != service) {
                ::_exit(1);  // the service went before it could be asked to take this along
            }
            ::dup2(workerEnd, 3);
        });
        worker.process->start(QString::fromStdString(m_program), QStringList());
        ::close(workerEnd);
        return worker;
    }

    // The waiting worker, or a new one when it has gone.
    Worker TakeWorker() {
        Worker worker = std::move(m_spare);
        m_spare = Worker{};
        if (worker.process && worker.process->state() != QProcess::NotRunning) {
            if (worker.process->state() == QProcess::Running || worker.process->waitForStarted()) {
                return worker;
            }
        }
        if (worker.channel >= 0) {
            ::close(worker.channel);
        }
        worker = StartWorker();
        if (!worker.process->waitForStarted()) {
            ::close(worker.channel);
            throw std::runtime_error("the service cannot start the kxv program");
        }
        return worker;
    }

    // The worker's text with its copies of the call's files named as the caller named them.
    static std::string AsCallerNamed(const Call& call, std::string text) {
        const auto replace = [&text](const std::string& from, const std::string& to) {
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        };
        for (const CallFile& file : call.files) {
            replace(file.copy, file.original);
        }
        // Then the folders, as a message about a missing folder names it.
        for (const CallFile& file : call.files) {
            const auto slash = file.original.find_last_of('/');
            if (slash != std::string::npos) {
                replace(file.copy.substr(0, file.copy.find_last_of('/')),
                        slash == 0 ? "/" : file.original.substr(0, slash));
            }
        }
        return text;
    }

    // Sends what the worker printed: whole lines, or everything when all is set (before a
    // question, whose prompt ends without one, and at the end).
    void Relay(const QString& key, bool all) {
        const auto found = m_calls.find(key);
        if (found == m_calls.end()) {
            return;
        }
        Call& call = *found->second;
        const QByteArray read[2] = {call.worker->readAllStandardOutput(),
                                    call.worker->readAllStandardError()};
        for (int stream = 0; stream < 2; ++stream) {
            std::string& pending = call.pending[stream];
            pending += read[stream].toStdString();
            const std::size_t end = all ? pending.size() : pending.rfind('\n') + 1;
            if (end == 0) {
                continue;
            }
            const std::string text = AsCallerNamed(call, pending.substr(0, end));
            pending.erase(0, end);
            QDBusMessage signal =
                QDBusMessage::createTargetedSignal(call.caller, kObjectPath, kInterface, "Output");
            signal << call.token << stream + 1 << QByteArray::fromStdString(text);
            m_bus.send(signal);
            ++call.sent;
        }
    }

    void ChannelReadable(const QString& key) {
        const auto found = m_calls.find(key);
        if (found == m_calls.end()) {
            return;
        }
        Call& call = *found->second;
        char buffer[64];
        const ssize_t n = ::read(call.channel, buffer, sizeof buffer);
        if (n <= 0) {
            call.channelNotifier->setEnabled(false);  // the worker closed it or ended
            return;
        }
        call.channelBuffer.append(buffer, static_cast<std::size_t>(n));
        for (auto end = call.channelBuffer.find('\n'); end != std::string::npos;
             end = call.channelBuffer.find('\n')) {
            const std::string request = call.channelBuffer.substr(0, end);
            call.channelBuffer.erase(0, end + 1);
            call.worker->waitForReadyRead(0);
            Relay(key, true);
            QDBusMessage signal =
                QDBusMessage::createTargetedSignal(call.caller, kObjectPath, kInterface, "Input");
            signal << call.token << (request == "S");
            m_bus.send(signal);
        }
    }

    void Finished(const QString& key, int code) {
        const auto found = m_calls.find(key);
        if (found == m_calls.end()) {
            return;
        }
        Relay(key, true);
        Call& call = *found->second;
        nlohmann::json outputs = nlohmann::json::array();
        for (const CallFile& file : call.files) {
            struct stat info {};
            if (!file.output || ::stat(file.copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                info.st_ino == file.placeholder) {
                continue;
            }
            QFile written(QString::fromStdString(file.copy));
            if (!written.open(QIODevice::ReadOnly)) {
                continue;
            }
            outputs.push_back({{"index", file.index},
                               {"mode", info.st_mode & 07777},
                               {"data", written.readAll().toBase64().toStdString()}});
        }
        if (code < 0) {
            QDBusMessage signal =
                QDBusMessage::createTargetedSignal(call.caller, kObjectPath, kInterface, "Output");
            signal << call.token << 2
                   << QByteArray(
                          "kxv: the command ended abnormally in the instrument service; "
                          "what it had not finished was not stored\n");
            m_bus.send(signal);
            ++call.sent;
            code = 1;
        }
        m_bus.send(call.message.createReply(
            QVariantList{code, QString::fromStdString(outputs.dump()), call.sent}));
        Forget(key);
    }

    void Forget(const QString& key) {
        const auto found = m_calls.find(key);
        if (found == m_calls.end()) {
            return;
        }
        const QString caller = found->second->caller;
        if (QProcess* worker = found->second->worker.release()) {
            // Its signals must not reach a call that is gone; it may be emitting one now.
            worker->disconnect(this);
            worker->deleteLater();
        }
        m_calls.erase(found);
        for (const auto& [other, call] : m_calls) {
            if (call->caller == caller) {
                return;
            }
        }
        m_watcher.removeWatchedService(caller);
    }

    // A caller that left the bus: its workers are stopped, what they had not committed is
    // rolled back.
    void CallerLeft(const QString& caller) {
        std::vector<QString> keys;
        for (const auto& [key, call] : m_calls) {
            if (call->caller == caller) {
                keys.push_back(key);
            }
        }
        for (const QString& key : keys) {
            Call& call = *m_calls[key];
            call.worker->disconnect(this);
            call.worker->kill();
            call.worker->waitForFinished(5000);
            Forget(key);
        }
    }

    ServiceSettings m_settings;
    std::string m_program;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    std::map<QString, std::unique_ptr<Call>> m_calls;
    Worker m_spare;  // the worker that waits for the next call
};

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool IsPrivateFolder(const std::string& path, std::string& why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        why = path + " does not exist (kxv service setup makes it)";
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        why = path + " is not a folder of this account's alone (mode 0700)";
        return false;
    }
    return true;
}

}  // namespace

int RunDaemon(const ServiceSettings& settings, const std::string& program) {
    std::string why;
    if (!IsPrivateFolder(settings.stateDir, why)) {
        std::cerr << "kxv service: " << why << "\n";
        return 1;
    }
    int argc = 1;
    char name[] = "kxv-service";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QDBusConnection bus = settings.bus == Mode::Session ? QDBusConnection::sessionBus()
                                                        : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::cerr << "kxv service: no connection to the " << ModeName(settings.bus)
                  << " bus: " << bus.lastError().message().toStdString() << "\n";
        return 1;
    }
    Service service(settings, program, bus);
    if (!bus.registerObject(kObjectPath, &service, QDBusConnection::ExportAllSlots)) {
        std::cerr << "kxv service: cannot register its object on the bus\n";
        return 1;
    }
    if (!bus.registerService(kBusName)) {
        std::cerr << "kxv service: cannot take the name " << kBusName
                  << " on the bus: " << bus.lastError().message().toStdString() << "\n";
        return 1;
    }
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        return 1;
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &application,
                     &QCoreApplication::quit);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    std::cerr << "kxv service: serving " << ServiceDatabasePath(settings) << " on the "
              << ModeName(settings.bus) << " bus\n";
    return application.exec() == 0 ? 0 : 1;
}

}  // namespace kxv::service

#include "Daemon.moc"
