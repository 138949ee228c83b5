// A stand-in for a desktop's global-shortcut back end on a private bus, behind the real
// xdg-desktop-portal front end: `FakeGlobalShortcutsService <bus address>` owns
// org.freedesktop.impl.portal.desktop.quibotest (named by the test's quibotest.portal file),
// prints "ready" once it does, then one JSON line for each CreateSession and BindShortcuts it is
// sent:
//   {"method": "BindShortcuts", "session": "/org/...",
//    "shortcuts": [{"id": …, "description": …, "preferred_trigger": …}]}
// (for CreateSession, the shortcuts of its options). By default it binds every shortcut to its
// preferred trigger at BindShortcuts, which it reports back as the trigger description, and
// answers CreateSession without shortcuts, as desktops that take them only from BindShortcuts
// do. Lines on its standard input change that or act as the user would:
//   answer <code>             answer the following binds with this response code (0, 1, 2)
//   fail                      answer the following binds with a D-Bus error
//   trigger <id> [<text>]     report <text> (none: no keys) as the trigger of <id> from now on
//   read-at-create            bind at CreateSession as well, and name the shortcuts in its
//                             answer, as KDE Plasma 5.27 does
//   press <id> | release <id> announce Activated or Deactivated for <id> in the newest session
//   change <id> [<text>]      announce ShortcutsChanged with <id> now bound to <text>
//   close-session             end the newest session, as a desktop may
// It ends when its standard input closes.

#include "CommandLines.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

using PortalShortcuts = QList<QPair<QString, QVariantMap>>;
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {

const QString path = "/org/freedesktop/portal/desktop";
const QString interface = "org.freedesktop.impl.portal.GlobalShortcuts";

class FakeBackend : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeBackend(QDBusConnection bus) : bus_(bus) {}
    uint version() const { return 1; }

    void command(const QStringList& words) {
        const QString verb = words.value(0);
        const QString text = words.mid(2).join(' ');
        if (verb == "answer" && words.size() == 2) {
            answer_ = words[1].toUInt();
            fail_ = false;
        } else if (verb == "fail") {
            fail_ = true;
        } else if (verb == "trigger" && words.size() >= 2) {
            triggers_[words[1]] = text;
        } else if (verb == "read-at-create") {
            readAtCreate_ = true;
        } else if (verb == "close-session") {
            QDBusMessage closed =
                QDBusMessage::createSignal(session_, "org.freedesktop.impl.portal.Session", "Closed");
            bus_.send(closed);
        } else if ((verb == "press" || verb == "release") && words.size() == 2) {
            announce(verb == "press" ? "Activated" : "Deactivated",
                     {QVariant::fromValue(QDBusObjectPath(session_)), words[1],
                      QVariant::fromValue(quint64(QDateTime::currentMSecsSinceEpoch()) * 1000), QVariantMap()});
        } else if (verb == "change" && words.size() >= 2) {
            triggers_[words[1]] = text;
            PortalShortcuts changed{{words[1], QVariantMap{{"trigger_description", text}}}};
            announce("ShortcutsChanged", {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(changed)});
        }
    }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&,
                       const QVariantMap& options, QVariantMap& results) {
        session_ = session.path();
        const auto offered = qdbus_cast<PortalShortcuts>(options.value("shortcuts").value<QDBusArgument>());
        results = QVariantMap{{"session_id", session_}};
        const auto bound = report("CreateSession", session, offered);
        if (readAtCreate_) results.insert("shortcuts", QVariant::fromValue(bound));
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath& session, const PortalShortcuts& shortcuts,
                       const QString&, const QVariantMap&, QVariantMap& results) {
        const auto bound = report("BindShortcuts", session, shortcuts);
        if (fail_) {
            sendErrorReply(QDBusError::Failed, "the stand-in shortcut service failed on purpose");
            return 2;
        }
        if (answer_ == 0) results = QVariantMap{{"shortcuts", QVariant::fromValue(bound)}};
        return answer_;
    }

    uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap& results) {
        results = QVariantMap{{"shortcuts", QVariant::fromValue(PortalShortcuts{})}};
        return 0;
    }

private:
    // Prints the call and returns the shortcuts as bound by the rules above.
    PortalShortcuts report(const char* method, const QDBusObjectPath& session, const PortalShortcuts& shortcuts) {
        QJsonArray asked;
        PortalShortcuts bound;
        for (const auto& [id, properties] : shortcuts) {
            asked.append(QJsonObject{{"id", id},
                                     {"description", properties.value("description").toString()},
                                     {"preferred_trigger", properties.value("preferred_trigger").toString()}});
            const QString trigger = triggers_.value(id, properties.value("preferred_trigger").toString());
            bound.append({id, QVariantMap{{"description", properties.value("description")},
                                          {"trigger_description", trigger}}});
        }
        std::printf("%s\n", QJsonDocument(QJsonObject{{"method", method}, {"session", session.path()}, {"shortcuts", asked}})
                                .toJson(QJsonDocument::Compact)
                                .constData());
        std::fflush(stdout);
        return bound;
    }

    void announce(const QString& name, const QList<QVariant>& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

    QDBusConnection bus_;
    QString session_;
    uint answer_ = 0;
    bool fail_ = false;
    bool readAtCreate_ = false;
    QMap<QString, QString> triggers_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: FakeGlobalShortcutsService <bus address>\n");
        return 2;
    }
    qDBusRegisterMetaType<QPair<QString, QVariantMap>>();
    qDBusRegisterMetaType<PortalShortcuts>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "fake");
    FakeBackend backend(bus);
    if (!bus.isConnected() ||
        !bus.registerObject(path, &backend, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService("org.freedesktop.impl.portal.desktop.quibotest")) {
        std::fprintf(stderr, "could not serve on the bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    auto input = quibo::testing::readCommandLines([&](const QStringList& words) { backend.command(words); });
    return app.exec();
}

#include "FakeGlobalShortcutsService.moc"
