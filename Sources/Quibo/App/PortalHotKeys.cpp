#include "App/PortalHotKeys.hpp"

#include <QtGlobal>

#include <map>
#include <utility>

namespace quibo {

namespace {

using Action = HotKeyCenter::Action;
using Binding = ShortcutBindings::Binding;

std::optional<Action> actionOf(const QString& id) {
    if (id == PortalHotKeys::toggleID) return Action::toggle;
    if (id == PortalHotKeys::pushToTalkID) return Action::pushToTalk;
    return std::nullopt;
}

std::string sentence(QString text) {
    text = text.trimmed();
    if (!text.endsWith('.')) text += '.';
    return text.toStdString();
}

}  // namespace

bool PortalHotKeys::isWaylandSession() {
    return !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty() || qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland";
}

PortalHotKeys::PortalHotKeys(ShortcutBindings& bindings, QObject* parent)
    : PortalHotKeys(QDBusConnection::sessionBus(), bindings, parent) {}

PortalHotKeys::PortalHotKeys(QDBusConnection bus, ShortcutBindings& bindings, QObject* parent)
    : QObject(parent), portal_(std::move(bus)), bindings_(bindings) {
    connect(&portal_, &GlobalShortcutsPortal::bound, this, [this](const auto& bound) { onBound(bound, false); });
    connect(&portal_, &GlobalShortcutsPortal::changed, this, [this](const auto& changed) { onBound(changed, true); });
    connect(&portal_, &GlobalShortcutsPortal::refused, this, &PortalHotKeys::onRefusal);
    connect(&portal_, &GlobalShortcutsPortal::activated, this, &PortalHotKeys::press);
    connect(&portal_, &GlobalShortcutsPortal::deactivated, this, &PortalHotKeys::release);
}

void PortalHotKeys::start(std::function<void()> decided) {
    portal_.isAvailable().then(this, [this, decided = std::move(decided)](bool available) {
        mode_ = available ? Mode::portal : Mode::keyGrabs;
        bindings_.setHolder(available ? ShortcutBindings::Holder::desktop
                                      : ShortcutBindings::Holder::keyGrabsUnderWayland);
        decided();
    });
}

void PortalHotKeys::registerShortcuts(const Shortcut& toggle, const Shortcut& pushToTalk) {
    if (mode_ != Mode::portal) return;
    releaseAll();
    toggle_ = toggle;
    pushToTalk_ = pushToTalk;
    setBinding(Action::toggle, Binding::waiting(toggle.display()));
    setBinding(Action::pushToTalk, Binding::waiting(pushToTalk.display()));
    auto offer = [](const char* id, const char* description, const Shortcut& chord) {
        return GlobalShortcutsPortal::Offer{id, description, GlobalShortcutsPortal::trigger(chord).value_or(QString())};
    };
    portal_.bind({offer(toggleID, toggleDescription, toggle), offer(pushToTalkID, pushToTalkDescription, pushToTalk)});
}

void PortalHotKeys::unregisterAll() {
    releaseAll();
    portal_.close();
}

void PortalHotKeys::onBound(const QList<GlobalShortcutsPortal::Binding>& bindings, bool changed) {
    // A shortcut the answer leaves out is bound to nothing; a change names only what changed.
    std::map<Action, QString> triggers;
    if (!changed) triggers = {{Action::toggle, {}}, {Action::pushToTalk, {}}};
    for (const auto& binding : bindings)
        if (auto action = actionOf(binding.id)) triggers[*action] = binding.trigger.trimmed();
    for (const auto& [action, trigger] : triggers) {
        setBinding(action, trigger.isEmpty() ? Binding::unbound() : Binding::bound(trigger.toStdString()));
        // What the user set in the desktop's own settings needs no banner.
        if (!trigger.isEmpty() || changed) continue;
        // Toggle first, so that when both are unbound the dictation banner is the one left.
        if (action == Action::toggle)
            onRefused_("The desktop bound no keys to the shortcut " + toggle_.display() +
                       ". Choose another in Settings, or set one in the desktop's shortcut settings.");
        else
            onRefused_("The desktop bound no keys to the dictation shortcut " + pushToTalk_.display() +
                       ". Choose another in Settings, or set one in the desktop's shortcut settings.");
    }
}

void PortalHotKeys::onRefusal(GlobalShortcutsPortal::Refusal refusal, const QString& detail) {
    std::string reason, banner;
    switch (refusal) {
    case GlobalShortcutsPortal::Refusal::cancelled:
        reason = "Not set: the desktop's shortcut dialog was cancelled.";
        banner = "Quibo's shortcuts were not set: the desktop's shortcut dialog was cancelled. Record one in "
                 "Settings to be asked again.";
        break;
    case GlobalShortcutsPortal::Refusal::refused:
        reason = "Not set: the desktop refused it.";
        banner = "The desktop refused Quibo's shortcuts. Record one in Settings to be asked again.";
        break;
    case GlobalShortcutsPortal::Refusal::failed:
        reason = "Not set: the desktop's shortcut service failed: " + sentence(detail);
        banner = "The desktop's shortcut service could not set Quibo's shortcuts: " + sentence(detail);
        break;
    }
    setBinding(Action::toggle, Binding::failed(reason));
    setBinding(Action::pushToTalk, Binding::failed(reason));
    onRefused_(banner);
}

void PortalHotKeys::press(const QString& id) {
    auto action = actionOf(id);
    if (!action || !held_.insert(*action).second) return;  // a repeat while held
    auto callback = onPress_;
    callback(*action);
}

void PortalHotKeys::release(const QString& id) {
    auto action = actionOf(id);
    if (!action || held_.erase(*action) == 0) return;
    auto callback = onRelease_;
    callback(*action);
}

// A shortcut whose session goes away is never released by the desktop: released here, so that
// dictation stops and the next press is not taken for a repeat.
void PortalHotKeys::releaseAll() {
    const auto held = std::exchange(held_, {});
    for (Action action : held) {
        auto callback = onRelease_;
        callback(action);
    }
}

void PortalHotKeys::setBinding(Action action, Binding binding) {
    if (action == Action::toggle)
        bindings_.setToggle(std::move(binding));
    else
        bindings_.setPushToTalk(std::move(binding));
}

}  // namespace quibo
