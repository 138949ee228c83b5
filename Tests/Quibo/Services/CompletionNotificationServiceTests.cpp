#include "Services/CompletionNotificationService.hpp"

#include "EventLoopWaiting.hpp"
#include "FakeNotificationServer.hpp"
#include "SessionBus.hpp"
#include "Text/Util.hpp"

#include <gtest/gtest.h>

#include <QDBusMessage>

#include <set>

using namespace quibo;
using quibo::testing::FakeNotificationServer;
using quibo::testing::waitFor;
using quibo::testing::waitUntil;

namespace {

class CompletionNotificationServiceTest : public ::testing::Test {
protected:
    ~CompletionNotificationServiceTest() override { QDBusConnection::disconnectFromBus("quibo"); }

    // Asks for permission and waits for the answer: all the bus delivered before it (signals
    // included) has been handled when this returns.
    NotificationPermission authorization() {
        auto answer = service.requestAuthorization();
        EXPECT_TRUE(waitFor(answer));
        return answer.isFinished() ? answer.result() : NotificationPermission::noService;
    }

    quibo::testing::SessionBus bus;
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), "quibo");
    CompletionNotificationService service{connection};
};

// No server and a refusing one call for different advice, so they are told apart.
TEST_F(CompletionNotificationServiceTest, PermissionIsANotificationServerAnswering) {
    ASSERT_TRUE(connection.isConnected());
    EXPECT_EQ(authorization(), NotificationPermission::noService);

    {
        FakeNotificationServer refusing(bus.address(), true);
        EXPECT_EQ(authorization(), NotificationPermission::refused);
    }
    ASSERT_TRUE(waitUntil([&] { return authorization() == NotificationPermission::noService; }));

    FakeNotificationServer server(bus.address());
    EXPECT_EQ(authorization(), NotificationPermission::granted);

    QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
    CompletionNotificationService offBus(nowhere);
    auto answer = offBus.requestAuthorization();
    ASSERT_TRUE(waitFor(answer));
    EXPECT_EQ(answer.result(), NotificationPermission::noService);
    QDBusConnection::disconnectFromBus("nowhere");
}

TEST_F(CompletionNotificationServiceTest, EachCompletionIsANotificationOfItsOwn) {
    FakeNotificationServer server(bus.address());
    service.sendCompletion();
    service.sendCompletion();
    ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 2; }));

    std::set<std::string> identifiers;
    for (const auto& notification : server.notifications()) {
        EXPECT_EQ(notification["appName"], "Quibo");
        EXPECT_EQ(notification["summary"], "Your prompt is ready");
        EXPECT_EQ(notification["body"], "Optimization is complete. Open Quibo to view the result.");
        EXPECT_EQ(notification["replacesID"], 0) << "no notification replaces an earlier one";
        EXPECT_EQ(notification["actions"][0], "default");
        EXPECT_EQ(notification["expireTimeout"], -1);
        const std::string identifier = notification["hints"].value("x-quibo-identifier", "");
        ASSERT_TRUE(identifier.starts_with("quibo.optimization.complete.")) << identifier;
        EXPECT_TRUE(lumeno::UUID::parse(identifier.substr(std::string("quibo.optimization.complete.").size())))
            << identifier;
        identifiers.insert(identifier);
    }
    EXPECT_EQ(identifiers.size(), 2u);
}

TEST_F(CompletionNotificationServiceTest, OnlyAClickOnOurNotificationActivates) {
    FakeNotificationServer server(bus.address());
    int activations = 0;
    QObject::connect(&service, &CompletionNotificationService::activated, [&] { ++activations; });
    service.sendCompletion();
    ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 1; }));
    const unsigned ours = server.notifications()[0]["id"];
    ASSERT_EQ(authorization(), NotificationPermission::granted);  // the server's number of our notification has arrived

    // Another program on the bus announcing a click on our notification.
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), "other");
    QDBusMessage spoof = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                    "org.freedesktop.Notifications", "ActionInvoked");
    spoof << ours << QString("default");
    ASSERT_TRUE(other.send(spoof));
    // The bus routes in order: once this answer is back, the signal has gone out to us.
    other.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId"));
    QDBusConnection::disconnectFromBus("other");

    // The server answers its commands in order and the bus delivers its signals in order, so
    // once the click on our notification has arrived, the two before it have been handled.
    server.invoke(ours + 100, "default");  // another program's notification
    server.invoke(ours, "snooze");         // an action we never offered
    server.invoke(ours, "default");
    ASSERT_TRUE(waitUntil([&] { return activations > 0; }));
    EXPECT_EQ(activations, 1);

    // Once the user has dismissed it, it is no longer ours; a later notification still is.
    server.close(ours);
    server.invoke(ours, "default");
    service.sendCompletion();
    ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 2; }));
    const unsigned next = server.notifications()[1]["id"];
    ASSERT_EQ(authorization(), NotificationPermission::granted);  // the server's number of the new notification has arrived
    server.invoke(next, "default");
    ASSERT_TRUE(waitUntil([&] { return activations > 1; }));
    EXPECT_EQ(activations, 2);
}

std::vector<QString> logged;

TEST_F(CompletionNotificationServiceTest, WithoutAServerSendingWritesOneLogLine) {
    QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
    CompletionNotificationService offBus(nowhere);
    logged.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.push_back(text);
    });
    service.sendCompletion();
    EXPECT_EQ(authorization(), NotificationPermission::noService);  // answered after the failed post
    offBus.sendCompletion();
    auto answer = offBus.requestAuthorization();  // answered after the failed post too
    EXPECT_TRUE(waitFor(answer) && answer.result() == NotificationPermission::noService);
    qInstallMessageHandler(previous);
    QDBusConnection::disconnectFromBus("nowhere");

    const QString prefix = "Quibo could not schedule the completion notification: ";
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged) {
        EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
        EXPECT_GT(line.size(), prefix.size()) << "the line names the error";
    }
}

}  // namespace
