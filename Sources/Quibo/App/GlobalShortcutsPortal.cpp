#include "App/GlobalShortcutsPortal.hpp"

#include "Services/BusAnswer.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPair>
#include <QPromise>

#include <memory>
#include <utility>

using PortalShortcuts = QList<QPair<QString, QVariantMap>>;
Q_DECLARE_METATYPE(PortalShortcuts)

namespace quibo {

namespace {

const QString service = "org.freedesktop.portal.Desktop";
const QString desktopPath = "/org/freedesktop/portal/desktop";
const QString shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
const QString requestInterface = "org.freedesktop.portal.Request";
const QString sessionInterface = "org.freedesktop.portal.Session";
// Where the portal's back ends take their names, and what one that serves global shortcuts offers.
const QString backEndNames = "org.freedesktop.impl.portal.desktop.";
const QString backEndShortcuts = "org.freedesktop.impl.portal.GlobalShortcuts";
// The portal answers every method at once (the outcome follows as a signal); a portal that
// does not is treated as none, without leaving the shortcuts waiting for the bus's 25 seconds.
constexpr int replyTimeout = 10000;

QDBusMessage call(const QString& path, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

QString objectPath(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();  // older portals hand the session handle over as a string
}

// a(sa{sv}), as it arrives inside a reply's vardict or as a signal's argument.
QList<GlobalShortcutsPortal::Binding> bindingsFrom(const QVariant& value) {
    QList<GlobalShortcutsPortal::Binding> bindings;
    if (!value.canConvert<QDBusArgument>()) return bindings;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != "a(sa{sv})") return bindings;
    for (const auto& [id, properties] : qdbus_cast<PortalShortcuts>(argument))
        bindings.append({id, properties.value("trigger_description").toString()});
    return bindings;
}

// The offers as the portal takes them.
PortalShortcuts portalShortcuts(const QList<GlobalShortcutsPortal::Offer>& offers) {
    PortalShortcuts shortcuts;
    for (const auto& offer : offers) {
        QVariantMap properties{{"description", offer.description}};
        if (!offer.preferredTrigger.isEmpty()) properties.insert("preferred_trigger", offer.preferredTrigger);
        shortcuts.append({offer.id, properties});
    }
    return shortcuts;
}

// A request's outcome other than success: 1 is the user's cancel; 2 is the portal's "ended
// otherwise", which a call that failed on the bus also reports, with its error.
GlobalShortcutsPortal::Refusal refusal(uint response, const QString& error) {
    if (response == 1) return GlobalShortcutsPortal::Refusal::cancelled;
    return error.isEmpty() ? GlobalShortcutsPortal::Refusal::refused : GlobalShortcutsPortal::Refusal::failed;
}

// The keysym names of the keys a chord can use (freedesktop's shortcut format takes xkbcommon's).
std::optional<QString> keysymName(uint32_t keyCode) {
    auto key = Shortcut::qtKey(keyCode);
    if (!key) return std::nullopt;
    switch (*key) {
    case Qt::Key_Return: return "Return";
    case Qt::Key_Tab: return "Tab";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Space: return "space";
    case Qt::Key_Semicolon: return "semicolon";
    case Qt::Key_Comma: return "comma";
    case Qt::Key_Slash: return "slash";
    case Qt::Key_Period: return "period";
    default: break;
    }
    if (*key >= Qt::Key_F1 && *key <= Qt::Key_F12) return "F" + QString::number(*key - Qt::Key_F1 + 1);
    if (*key >= Qt::Key_A && *key <= Qt::Key_Z) return QString(QChar('a' + (*key - Qt::Key_A)));
    if (*key >= Qt::Key_0 && *key <= Qt::Key_9) return QString(QChar('0' + (*key - Qt::Key_0)));
    return std::nullopt;
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QObject* parent)
    : GlobalShortcutsPortal(QString(), parent) {}

GlobalShortcutsPortal::GlobalShortcutsPortal(const QString& busAddress, QObject* parent)
    : QObject(parent),
      openBus_([busAddress](const QString& name) {
          return busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                      : QDBusConnection::connectToBus(busAddress, name);
      }),
      bus_(QString()) {
    qDBusRegisterMetaType<QPair<QString, QVariantMap>>();
    qDBusRegisterMetaType<PortalShortcuts>();
    connectBus();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    close();
    disconnectBus();
}

// A connection of its own: its unique name is part of the session's handle, and a portal that
// was restarted needs a handle the old one never used.
void GlobalShortcutsPortal::connectBus() {
    busName_ = QString("quibo-shortcuts-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(++connections_);
    bus_ = openBus_(busName_);
    for (const char* name : {"Activated", "Deactivated", "ShortcutsChanged"})
        bus_.connect(service, desktopPath, shortcutsInterface, name, this, SLOT(onShortcutSignal(QDBusMessage)));
    watcher_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &GlobalShortcutsPortal::onPortalOwnerChanged);
    backEnds_ = new QDBusServiceWatcher(this);
    backEnds_->setConnection(bus_);
    backEnds_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(backEnds_, &QDBusServiceWatcher::serviceOwnerChanged, this, &GlobalShortcutsPortal::onBackEndOwnerChanged);
}

void GlobalShortcutsPortal::disconnectBus() {
    delete std::exchange(watcher_, nullptr);
    delete std::exchange(backEnds_, nullptr);
    for (const auto& path : pending_.keys()) forget(path);
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(busName_);
}

std::optional<QString> GlobalShortcutsPortal::trigger(const Shortcut& shortcut) {
    auto key = keysymName(shortcut.keyCode);
    if (!key) return std::nullopt;
    static constexpr std::pair<uint32_t, const char*> modifiers[] = {
        {Shortcut::control, "CTRL"}, {Shortcut::option, "ALT"}, {Shortcut::shift, "SHIFT"}, {Shortcut::command, "LOGO"}};
    QString trigger;
    for (auto [bit, name] : modifiers)
        if (shortcut.modifiers & bit) trigger += QString(name) + "+";
    return trigger + *key;
}

QFuture<bool> GlobalShortcutsPortal::isAvailable() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto future = promise->future();
    QDBusMessage get = call(desktopPath, "org.freedesktop.DBus.Properties", "Get");
    get << shortcutsInterface << QString("version");
    auto answered = [promise](const QDBusPendingCall& answer) {
        promise->addResult(!answer.isError());
        promise->finish();
    };
    whenAnswered(*this, bus_, bus_.asyncCall(get, replyTimeout), answered);
    return future;
}

void GlobalShortcutsPortal::open(const QList<Offer>& offers) {
    ++generation_;
    wanted_ = true;
    nextOpen_ = offers;
    step();
}

void GlobalShortcutsPortal::close() {
    ++generation_;
    wanted_ = false;
    nextOpen_.reset();
    // One on its way is closed once it has answered.
    if (!stepping_) closeSession();
}

void GlobalShortcutsPortal::step() {
    if (stepping_) return;
    if (!session_.isEmpty()) {
        if (!nextOpen_) return;
        // The token is the same: its session is closed before it is used again.
        stepping_ = true;
        const quint64 connection = connections_;
        const QString closing = std::exchange(session_, QString());
        bus_.disconnect(service, closing, sessionInterface, "Closed", this, SLOT(onSessionClosed(QDBusMessage)));
        whenAnswered(*this, bus_, bus_.asyncCall(call(closing, sessionInterface, "Close"), replyTimeout),
                     [this, connection](const QDBusPendingCall&) {
                         if (connection != connections_) return;
                         stepping_ = false;
                         step();
                     });
        return;
    }
    if (!nextOpen_) return;
    stepping_ = true;
    create(*std::exchange(nextOpen_, std::nullopt));
}

void GlobalShortcutsPortal::create(const QList<Offer>& offers) {
    const quint64 generation = generation_;
    const quint64 connection = connections_;
    const PortalShortcuts shortcuts = portalShortcuts(offers);
    // Offered here too: some desktops read an application's shortcuts from this call alone.
    const QVariantMap options{{"session_handle_token", QString(sessionToken)},
                              {"shortcuts", QVariant::fromValue(shortcuts)}};
    request("CreateSession", {options},
            [this, generation, connection](uint response, const QVariantMap& results, const QString& error) {
                if (connection != connections_) return;
                stepping_ = false;
                const QString session = objectPath(results.value("session_handle"));
                if (response == 0 && !session.isEmpty()) {
                    session_ = session;
                    bus_.connect(service, session_, sessionInterface, "Closed", this,
                                 SLOT(onSessionClosed(QDBusMessage)));
                }
                if (generation != generation_) {
                    // Opened again, or closed, meanwhile: this session is nobody's.
                    if (!wanted_) closeSession();
                    step();
                    return;
                }
                if (response != 0 || session.isEmpty()) {
                    // Opening a session asks the user nothing. One that ends without a session and
                    // without an error of the front end's own failed behind it, in a back end that
                    // holds no shortcuts here: the front end reports that only as "ended".
                    if (response != 1 && error.isEmpty())
                        Q_EMIT unavailable();
                    else
                        Q_EMIT refused(refusal(response, error), error);
                    return;
                }
                findBackEnds();
                if (results.contains("shortcuts"))
                    Q_EMIT opened(bindingsFrom(results.value("shortcuts")));
                else
                    Q_EMIT opened(std::nullopt);
            });
}

void GlobalShortcutsPortal::bind(const QList<Offer>& offers) {
    if (session_.isEmpty() || stepping_ || nextOpen_) return;
    const quint64 generation = ++generation_;
    const PortalShortcuts shortcuts = portalShortcuts(offers);
    request("BindShortcuts",
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(), QVariantMap()},
            [this, generation](uint response, const QVariantMap& results, const QString& error) {
                if (generation != generation_) return;
                if (response == 0)
                    Q_EMIT bound(bindingsFrom(results.value("shortcuts")));
                else
                    Q_EMIT refused(refusal(response, error), error);
            });
}

void GlobalShortcutsPortal::closeSession() {
    if (session_.isEmpty()) return;
    bus_.disconnect(service, session_, sessionInterface, "Closed", this, SLOT(onSessionClosed(QDBusMessage)));
    bus_.asyncCall(call(session_, sessionInterface, "Close"), replyTimeout);
    session_.clear();
}

void GlobalShortcutsPortal::onSessionClosed(const QDBusMessage& message) {
    if (session_.isEmpty() || message.path() != session_ || stepping_) return;
    bus_.disconnect(service, session_, sessionInterface, "Closed", this, SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    ++generation_;
    Q_EMIT lost(Loss::closedByDesktop);
}

void GlobalShortcutsPortal::onPortalOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    if (!wanted_) return;
    // Whatever the old portal held is gone with it, and answers it owed never come.
    const bool answerOwed = stepping_ || !pending_.isEmpty();
    ++generation_;
    session_.clear();
    nextOpen_.reset();
    stepping_ = false;
    for (const auto& path : pending_.keys()) forget(path);
    if (newOwner.isEmpty()) {
        Q_EMIT lost(Loss::portalStopped);
        wake(answerOwed);
        return;
    }
    // Not from inside the watcher's own signal: the connection it watches on is replaced.
    QMetaObject::invokeMethod(
        this,
        [this] {
            disconnectBus();
            connectBus();
            if (wanted_) Q_EMIT restarted();
        },
        Qt::QueuedConnection);
}

void GlobalShortcutsPortal::wake(bool answerOwed) {
    const quint64 connection = connections_;
    QDBusMessage get = call(desktopPath, "org.freedesktop.DBus.Properties", "Get");
    get << shortcutsInterface << QString("version");
    whenAnswered(*this, bus_, bus_.asyncCall(get, replyTimeout), [this, connection, answerOwed](const QDBusPendingCall& answer) {
        // Back, it took the name first: a new connection and a new session are on their way.
        if (connection != connections_ || !wanted_ || !answer.isError()) return;
        if (answerOwed)
            Q_EMIT refused(Refusal::failed, tr("the desktop portal stopped"));
        else
            Q_EMIT lost(Loss::portalGone);
    });
}

// The front end does not say which back end serves a session; one that offers the shortcuts'
// interface does. Asked of those running when a session opens, without starting any.
void GlobalShortcutsPortal::findBackEnds() {
    const quint64 connection = connections_;
    auto names = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "ListNames");
    whenAnswered(*this, bus_, bus_.asyncCall(names, replyTimeout), [this, connection](const QDBusPendingCall& answer) {
        if (connection != connections_) return;
        const QDBusPendingReply<QStringList> listed = answer;
        if (listed.isError()) return;
        for (const QString& name : listed.value()) {
            if (!name.startsWith(backEndNames) || backEnds_->watchedServices().contains(name)) continue;
            auto introspect =
                QDBusMessage::createMethodCall(name, desktopPath, "org.freedesktop.DBus.Introspectable", "Introspect");
            introspect.setAutoStartService(false);
            whenAnswered(*this, bus_, bus_.asyncCall(introspect, replyTimeout),
                         [this, connection, name](const QDBusPendingCall& answer) {
                             if (connection != connections_) return;
                             const QDBusPendingReply<QString> description = answer;
                             if (!description.isError() &&
                                 description.value().contains("\"" + backEndShortcuts + "\""))
                                 backEnds_->addWatchedService(name);
                         });
        }
    });
}

void GlobalShortcutsPortal::onBackEndOwnerChanged(const QString&, const QString& oldOwner, const QString&) {
    // One that appears was started by a call of the front end's, for a session on its way; and
    // without a session, open or on its way, there is none to lose (as while the front end
    // itself is gone: a new session follows its own start).
    if (!wanted_ || oldOwner.isEmpty() || (session_.isEmpty() && !stepping_)) return;
    Q_EMIT restarted();
}

void GlobalShortcutsPortal::request(const QString& method, QList<QVariant> arguments, Answer answer) {
    // The handle the portal will answer on is known before the call, so the Response cannot
    // slip past between the call's return and the subscription.
    const QString handleToken = token();
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    const QString expected = desktopPath + "/request/" + sender + "/" + handleToken;
    listen(expected, answer);

    auto options = arguments.takeLast().toMap();
    options.insert("handle_token", handleToken);
    arguments.append(options);
    QDBusMessage message = call(desktopPath, shortcutsInterface, method);
    message.setArguments(arguments);
    const quint64 connection = connections_;
    whenAnswered(*this, bus_, bus_.asyncCall(message, replyTimeout),
                 [this, expected, answer, connection](const QDBusPendingCall& reply) {
                     if (connection != connections_) return;
                     QDBusPendingReply<QDBusObjectPath> handle = reply;
                     if (handle.isError()) {
                         forget(expected);
                         answer(2, {}, handle.error().message().isEmpty() ? handle.error().name()
                                                                          : handle.error().message());
                     } else if (handle.value().path() != expected && pending_.contains(expected)) {
                         // A portal older than handle tokens answers on a path of its own.
                         forget(expected);
                         listen(handle.value().path(), answer);
                     }
                 });
}

void GlobalShortcutsPortal::listen(const QString& requestPath, Answer answer) {
    pending_.insert(requestPath, std::move(answer));
    bus_.connect(service, requestPath, requestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
}

void GlobalShortcutsPortal::forget(const QString& requestPath) {
    pending_.remove(requestPath);
    bus_.disconnect(service, requestPath, requestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
}

void GlobalShortcutsPortal::onResponse(const QDBusMessage& message) {
    const QString requestPath = message.path();
    auto found = pending_.find(requestPath);
    if (found == pending_.end()) return;
    Answer answer = std::move(*found);
    forget(requestPath);
    const auto arguments = message.arguments();
    const uint response = arguments.value(0).toUInt();
    QVariantMap results;
    if (arguments.size() > 1) results = qdbus_cast<QVariantMap>(arguments[1]);
    answer(response, results, {});
}

void GlobalShortcutsPortal::onShortcutSignal(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (session_.isEmpty() || arguments.size() < 2 || objectPath(arguments[0]) != session_) return;
    if (message.member() == "ShortcutsChanged")
        Q_EMIT changed(bindingsFrom(arguments[1]));
    else if (message.member() == "Activated")
        Q_EMIT activated(arguments[1].toString());
    else if (message.member() == "Deactivated")
        Q_EMIT deactivated(arguments[1].toString());
}

// Request handles only; the session's token never changes.
QString GlobalShortcutsPortal::token() { return "quibo" + QString::number(++tokens_); }

}  // namespace quibo
