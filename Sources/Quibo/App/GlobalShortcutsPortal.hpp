#pragma once

// The desktop's global-shortcut service, reached through the XDG desktop portal
// (org.freedesktop.portal.GlobalShortcuts at /org/freedesktop/portal/desktop on the session bus):
// KDE Plasma, GNOME 48 and later and Hyprland offer it on Wayland, where no program can grab keys
// itself. Shortcuts are offered by id with a description and a preferred trigger; the desktop
// binds them to keys of its choosing (often after asking the user) and reports what it bound; it
// then announces each press (Activated) and release (Deactivated).
//
// Desktops read an application's shortcuts in different places: KDE Plasma 5.27 to 6.0 only
// from CreateSession's options (its BindShortcuts just opens its shortcut settings and answers
// what the session has), later ones from BindShortcuts. So `open` offers them in CreateSession
// and says whether the desktop's answer named them; the caller then decides whether `bind` is
// needed. The session token is always the same: KDE names the application's shortcut entry
// after it, so a new token would orphan the keys the desktop holds for the old one. An open
// session is closed before the token is used again.
//
// A session ends without Quibo closing it when the desktop closes it (Session.Closed) or when
// the portal goes away; `lost` says which, and `restarted` says that a portal took the name
// again, on a new connection of Quibo's own (a desktop whose portal front end was restarted
// keeps the old session's handle taken, so the new session needs a handle of another
// connection). A portal that went away is called again at once: nothing else may (Debian's
// front end is restarted by nothing but a call that names it), and D-Bus starts it for the
// call. A session also dies with the desktop's back end that serves it (KDE's restarted, say):
// the front end keeps the session and reports nothing, and the desktop's shortcut daemon keeps
// the keys for a session nobody serves. So the back ends that serve global shortcuts are
// watched as well, and one that goes away counts as a restart: the next session's calls start
// it again.
//
// Every call follows the portal's request pattern: the method answers with a request handle at
// once, and the outcome arrives later as the Response signal on that handle (0 success,
// 1 cancelled by the user, 2 ended otherwise).
//
// Main-thread state. Nothing here waits for the bus: every call is asynchronous and its answer
// is handled on the main thread. Signals are taken only from the portal's own bus name and only
// for the current session, so no other program can press a shortcut on Quibo's behalf.

#include "ViewModels/Shortcut.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace quibo {

class GlobalShortcutsPortal : public QObject {
    Q_OBJECT

public:
    // The session's handle token, and so the name of Quibo's entry in KDE's shortcut settings.
    static constexpr const char* sessionToken = "quibo";

    // One shortcut offered to the desktop.
    struct Offer {
        QString id;
        QString description;
        // In freedesktop's shortcut format; empty leaves the keys to the desktop.
        QString preferredTrigger;
    };
    // What the desktop reports for one shortcut: its own description of the keys, empty when it
    // bound none.
    struct Binding {
        QString id;
        QString trigger;
        bool operator==(const Binding&) const = default;
    };
    enum class Refusal { cancelled, refused, failed };
    enum class Loss {
        closedByDesktop,
        // The portal went away and is being started again: `restarted` follows once it is back,
        // `lost` with `portalGone` when it cannot be started.
        portalStopped,
        portalGone,
    };

    // On the session bus.
    explicit GlobalShortcutsPortal(QObject* parent = nullptr);
    // On the bus at `busAddress` (tests start a private one).
    explicit GlobalShortcutsPortal(const QString& busAddress, QObject* parent = nullptr);
    // Closes the session.
    ~GlobalShortcutsPortal() override;

    // The trigger of a chord in freedesktop's shortcut format: the modifiers CTRL, ALT,
    // SHIFT and LOGO (Super) and the key's keysym name, joined by "+": "CTRL+ALT+space". None
    // for a key outside the chord table.
    static std::optional<QString> trigger(const Shortcut& shortcut);

    // True when the bus offers the interface; finished on the main thread, never blocks it.
    QFuture<bool> isAvailable();
    // Opens the session, closing the current one first, with `offers` in CreateSession's
    // options; answered by `opened` or `refused`. A newer `open` or `close` drops the answer of
    // an earlier one.
    void open(const QList<Offer>& offers);
    // Offers `offers` to the open session; answered by `bound` or `refused`. Nothing without one.
    void bind(const QList<Offer>& offers);
    // Closes the session: nothing more is announced.
    void close();

Q_SIGNALS:
    // The portal offers the interface but opened no session and gave no reason: no back end here
    // holds shortcuts, and none will be announced. On GNOME, for one, the front end stands
    // another installed desktop's back end (KDE's) in for the global shortcuts GNOME's own lacks,
    // and KDE's serves them only on KDE Plasma.
    void unavailable();
    // The session is open. `holds`: the shortcuts the desktop's answer named (it read them from
    // the offer), in its order; none when it named none (it takes them from `bind` alone).
    void opened(const std::optional<QList<quibo::GlobalShortcutsPortal::Binding>>& holds);
    // The desktop bound the shortcuts (the ones it reports, in its order).
    void bound(const QList<quibo::GlobalShortcutsPortal::Binding>& bindings);
    // Opening or binding failed: cancelled by the user, refused by the desktop, or the service
    // failed (`detail` holds its error message).
    void refused(quibo::GlobalShortcutsPortal::Refusal refusal, const QString& detail);
    void activated(const QString& id);
    void deactivated(const QString& id);
    // The user changed what some shortcuts are bound to, in the desktop's settings.
    void changed(const QList<quibo::GlobalShortcutsPortal::Binding>& bindings);
    // The session ended without Quibo closing it; nothing is announced until the next `open`.
    void lost(quibo::GlobalShortcutsPortal::Loss loss);
    // A portal took the bus name again (restarted, or started again), or a back end that serves
    // the shortcuts went away, while a session was wanted; the next `open` runs against the new
    // one.
    void restarted();

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onShortcutSignal(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);
    void onPortalOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onBackEndOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    using Answer = std::function<void(uint response, const QVariantMap& results, const QString& error)>;

    void connectBus();
    void disconnectBus();
    // Runs the next step towards the session wanted: close the open one, or create it.
    void step();
    void create(const QList<Offer>& offers);
    void closeSession();
    // Calls the portal that went away, which starts it again where D-Bus can; reports the loss
    // when it cannot.
    void wake(bool answerOwed);
    // Watches the back ends on the bus that serve global shortcuts.
    void findBackEnds();
    // Calls a portal method that answers through a request; `arguments` end with its options,
    // to which the handle token is added.
    void request(const QString& method, QList<QVariant> arguments, Answer answer);
    void listen(const QString& requestPath, Answer answer);
    void forget(const QString& requestPath);
    QString token();

    std::function<QDBusConnection(const QString& name)> openBus_;
    QDBusConnection bus_;
    QString busName_;
    quint64 connections_ = 0;
    QDBusServiceWatcher* watcher_ = nullptr;
    QDBusServiceWatcher* backEnds_ = nullptr;
    // Request handles awaiting their Response.
    QMap<QString, Answer> pending_;
    QString session_;
    // The offers of an `open` that has not reached the portal yet.
    std::optional<QList<Offer>> nextOpen_;
    // A CreateSession or Close is on its way: the next step waits for its answer.
    bool stepping_ = false;
    // A session is wanted: an `open` came after the last `close`.
    bool wanted_ = false;
    // Bumped by every open, bind, close and new connection, so that a late answer to an older
    // one is dropped.
    quint64 generation_ = 0;
    quint64 tokens_ = 0;
};

}  // namespace quibo
