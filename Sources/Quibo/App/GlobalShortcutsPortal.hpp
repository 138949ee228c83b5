#pragma once

// The desktop's global-shortcut service, reached through the XDG desktop portal
// (org.freedesktop.portal.GlobalShortcuts at /org/freedesktop/portal/desktop on the session bus):
// KDE Plasma 5.27 and later, GNOME 48 and later and Hyprland offer it on Wayland, where no
// program can grab keys itself. Shortcuts are offered by id with a description and a preferred
// trigger; the desktop binds them to keys of its choosing (often after asking the user) and
// reports what it bound; it then announces each press (Activated) and release (Deactivated).
//
// Every call follows the portal's request pattern: the method answers with a request handle at
// once, and the outcome arrives later as the Response signal on that handle (0 success,
// 1 cancelled by the user, 2 ended otherwise). A session binds once, so each `bind` closes the
// session before and binds in a new one.
//
// Main-thread state. Nothing here waits for the bus: every call is asynchronous and its answer
// is handled on the main thread. Signals are taken only from the portal's own bus name and only
// for the current session, so no other program can press a shortcut on Quibo's behalf.

#include "ViewModels/Shortcut.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quibo {

class GlobalShortcutsPortal : public QObject {
    Q_OBJECT

public:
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

    // On the session bus.
    explicit GlobalShortcutsPortal(QObject* parent = nullptr);
    // On a given bus (tests start a private one).
    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    // Closes the session.
    ~GlobalShortcutsPortal() override;

    // The trigger of a chord in freedesktop's shortcut format: the modifiers CTRL, ALT,
    // SHIFT and LOGO (Super) and the key's keysym name, joined by "+": "CTRL+ALT+space". None
    // for a key outside the chord table.
    static std::optional<QString> trigger(const Shortcut& shortcut);

    // True when the bus offers the interface; finished on the main thread, never blocks it.
    QFuture<bool> isAvailable();
    // Offers `offers` in a new session, closing the current one; answered by `bound` or
    // `refused`. A newer `bind` or `close` drops the answer of an earlier one.
    void bind(const QList<Offer>& offers);
    // Closes the session: nothing more is announced.
    void close();

Q_SIGNALS:
    // The desktop bound the shortcuts (the ones it reports, in its order).
    void bound(const QList<quibo::GlobalShortcutsPortal::Binding>& bindings);
    // The binding failed: cancelled by the user, refused by the desktop, or the service failed
    // (`detail` holds its error message).
    void refused(quibo::GlobalShortcutsPortal::Refusal refusal, const QString& detail);
    void activated(const QString& id);
    void deactivated(const QString& id);
    // The user changed what some shortcuts are bound to, in the desktop's settings.
    void changed(const QList<quibo::GlobalShortcutsPortal::Binding>& bindings);

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onShortcutSignal(const QDBusMessage& message);

private:
    using Answer = std::function<void(uint response, const QVariantMap& results, const QString& error)>;

    // Calls a portal method that answers through a request; `arguments` end with its options,
    // to which the handle token is added.
    void request(const QString& method, QList<QVariant> arguments, Answer answer);
    void listen(const QString& requestPath, Answer answer);
    void forget(const QString& requestPath);
    QString token();

    QDBusConnection bus_;
    // Request handles awaiting their Response.
    QMap<QString, Answer> pending_;
    QString session_;
    // Bumped by every bind and close, so that a late answer to an older one is dropped.
    quint64 generation_ = 0;
    quint64 tokens_ = 0;
};

}  // namespace quibo
