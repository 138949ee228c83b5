#include "App/PortalHotKeys.hpp"

#include "App/ShortcutEvent.hpp"

#include <QtGlobal>

#include <map>
#include <utility>

namespace quibo {

namespace {

using Action = HotKeyCenter::Action;
using Binding = ShortcutBindings::Binding;
constexpr Action actions[] = {Action::toggle, Action::pushToTalk};

std::optional<Action> actionOf(const QString& id) {
    if (id == PortalHotKeys::toggleID) return Action::toggle;
    if (id == PortalHotKeys::pushToTalkID) return Action::pushToTalk;
    return std::nullopt;
}

const char* idOf(Action action) { return action == Action::toggle ? PortalHotKeys::toggleID : PortalHotKeys::pushToTalkID; }

std::string sentence(QString text) {
    text = text.trimmed();
    if (!text.endsWith('.')) text += '.';
    return text.toStdString();
}

// A desktop that closes every session it is given would be asked forever.
constexpr int reopensAfterClosing = 2;

}  // namespace

bool PortalHotKeys::isWaylandSession() {
    return !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty() || qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland";
}

PortalHotKeys::PortalHotKeys(ShortcutBindings& bindings, HotKeyCenter& keyGrabs, QObject* parent)
    : PortalHotKeys(QString(), bindings, keyGrabs, parent) {}

PortalHotKeys::PortalHotKeys(const QString& busAddress, ShortcutBindings& bindings, HotKeyCenter& keyGrabs,
                             QObject* parent)
    : QObject(parent), portal_(busAddress), bindings_(bindings), keyGrabs_(keyGrabs) {
    connect(&portal_, &GlobalShortcutsPortal::opened, this, &PortalHotKeys::onOpened);
    connect(&portal_, &GlobalShortcutsPortal::bound, this, [this](const auto& bound) { onBound(bound, false); });
    connect(&portal_, &GlobalShortcutsPortal::changed, this, [this](const auto& changed) { onBound(changed, true); });
    connect(&portal_, &GlobalShortcutsPortal::refused, this, &PortalHotKeys::onRefusal);
    connect(&portal_, &GlobalShortcutsPortal::lost, this, &PortalHotKeys::onLost);
    connect(&portal_, &GlobalShortcutsPortal::unavailable, this, &PortalHotKeys::onUnavailable);
    connect(&portal_, &GlobalShortcutsPortal::restarted, this, &PortalHotKeys::reopen);
    connect(&portal_, &GlobalShortcutsPortal::activated, this, &PortalHotKeys::press);
    connect(&portal_, &GlobalShortcutsPortal::deactivated, this, &PortalHotKeys::release);
}

void PortalHotKeys::start(std::function<void()> decided) {
    decided_ = std::move(decided);
    portal_.isAvailable().then(this, [this](bool available) {
        mode_ = available ? Mode::portal : Mode::keyGrabs;
        bindings_.setHolder(available ? ShortcutBindings::Holder::desktop
                                      : ShortcutBindings::Holder::keyGrabsUnderWayland);
        auto decided = decided_;
        decided();
    });
}

void PortalHotKeys::registerShortcuts(const Shortcut& toggle, const Shortcut& pushToTalk, bool recorded) {
    if (mode_ != Mode::portal) return;
    if (recorded) {
        if (toggle_ && *toggle_ != toggle) recorded_.insert(Action::toggle);
        if (pushToTalk_ && *pushToTalk_ != pushToTalk) recorded_.insert(Action::pushToTalk);
    }
    toggle_ = toggle;
    pushToTalk_ = pushToTalk;
    active_ = true;
    reopen();
}

void PortalHotKeys::reopen() {
    if (!active_) return;
    releaseAll();
    for (Action action : actions) setBinding(action, Binding::waiting(chord(action).display()));
    applyKeyGrabs();
    portal_.open(offers());
}

QList<GlobalShortcutsPortal::Offer> PortalHotKeys::offers() const {
    auto offer = [](const char* id, const char* description, const Shortcut& chord) {
        return GlobalShortcutsPortal::Offer{id, description, GlobalShortcutsPortal::trigger(chord).value_or(QString())};
    };
    return {offer(toggleID, toggleDescription, *toggle_), offer(pushToTalkID, pushToTalkDescription, *pushToTalk_)};
}

void PortalHotKeys::onOpened(const std::optional<QList<GlobalShortcutsPortal::Binding>>& holds) {
    // A desktop that named nothing takes shortcuts from the bind alone.
    bool bindNeeded = !holds;
    for (Action action : actions) {
        if (bindNeeded) break;
        const GlobalShortcutsPortal::Binding* held = nullptr;
        for (const auto& binding : *holds)
            if (binding.id == idOf(action)) held = &binding;
        // One it did not name is not bound yet; a chord just recorded that it does not hold is
        // asked for. One it bound no keys to at the start is left to its own settings: asking
        // again on every start would open them every time.
        bindNeeded = !held || (recorded_.count(action) && !keysNameChord(held->trigger, chord(action)));
    }
    if (bindNeeded)
        portal_.bind(offers());
    else
        onBound(*holds, false);
}

void PortalHotKeys::onBound(const QList<GlobalShortcutsPortal::Binding>& bindings, bool changed) {
    // A shortcut the answer leaves out is bound to nothing; a change names only what changed.
    std::map<Action, QString> triggers;
    if (!changed) triggers = {{Action::toggle, {}}, {Action::pushToTalk, {}}};
    for (const auto& binding : bindings)
        if (auto action = actionOf(binding.id)) triggers[*action] = binding.trigger.trimmed();
    for (const auto& [action, trigger] : triggers) {
        if (trigger.isEmpty()) {
            desktopKeys_.erase(action);
            kept_.erase(action);
            setBinding(action, Binding::unbound());
            continue;
        }
        desktopKeys_[action] = trigger;
        // Kept: the desktop turned down a chord just recorded, and still holds what it kept. Keys
        // the user chose in the desktop's own settings are theirs, and at a start nothing tells
        // which of the two other keys are.
        const auto kept = kept_.find(action);
        const bool keeps = !changed && !keysNameChord(trigger, chord(action)) &&
                           (recorded_.count(action) || (kept != kept_.end() && kept->second == trigger));
        if (keeps)
            kept_[action] = trigger;
        else
            kept_.erase(action);
        setBinding(action, Binding::bound(trigger.toStdString(), keeps));
    }
    if (!changed) recorded_.clear();
    applyKeyGrabs();
    for (const auto& [action, trigger] : triggers) {
        // What the user set in the desktop's own settings needs no banner.
        if (!trigger.isEmpty() || changed) continue;
        // Toggle first, so that when both are unbound the dictation banner is the one left.
        if (action == Action::toggle)
            onRefused_("The desktop bound no keys to the shortcut " + chord(action).display() +
                       ". Choose another in Settings, or set one in the desktop's shortcut settings.");
        else
            onRefused_("The desktop bound no keys to the dictation shortcut " + chord(action).display() +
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
    recorded_.clear();
    for (Action action : actions) setBinding(action, Binding::failed(reason));
    applyKeyGrabs();
    onRefused_(banner);
}

void PortalHotKeys::onLost(GlobalShortcutsPortal::Loss loss) {
    releaseAll();
    // A desktop that ends a session lets its keys go with it; a portal that died leaves them held.
    if (loss == GlobalShortcutsPortal::Loss::closedByDesktop) desktopKeys_.clear();
    if (loss == GlobalShortcutsPortal::Loss::closedByDesktop && ++closedInARow_ <= reopensAfterClosing) {
        reopen();
        return;
    }
    // Until a portal is back (it is asked again then), or the user records a chord.
    std::string reason;
    switch (loss) {
    case GlobalShortcutsPortal::Loss::portalStopped:
        reason = "Not set: the desktop's shortcut service stopped. Starting it again…";
        break;
    case GlobalShortcutsPortal::Loss::portalGone: reason = "Not set: the desktop's shortcut service stopped."; break;
    case GlobalShortcutsPortal::Loss::closedByDesktop:
        reason = "Not set: the desktop keeps ending Quibo's shortcuts.";
        break;
    }
    for (Action action : actions) setBinding(action, Binding::failed(reason));
    applyKeyGrabs();
}

// The desktop holds no shortcuts here, whatever the portal offers: as where it offers none, the
// shell's grabs hold both chords, and the user is not told that the desktop refused them or
// asked to record a chord that the desktop would be offered in vain.
void PortalHotKeys::onUnavailable() {
    releaseAll();
    active_ = false;
    recorded_.clear();
    portal_.close();
    for (Action action : actions) keyGrabs_.unregisterShortcut(action);
    mode_ = Mode::keyGrabs;
    bindings_.setHolder(ShortcutBindings::Holder::keyGrabsUnderWayland);
    auto decided = decided_;
    decided();
}

void PortalHotKeys::setRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    if (recording) {
        for (Action action : actions) keyGrabs_.unregisterShortcut(action);
    } else {
        applyKeyGrabs();
    }
}

void PortalHotKeys::applyKeyGrabs() {
    if (recording_ || !active_) return;
    for (Action action : actions) {
        const Binding current = binding(action);
        std::optional<std::string> grabbed;
        // The desktop's keys reach no X client; a grab of the chord would only answer twice, or,
        // where no session holds them any more, never.
        if ((current.state == Binding::State::unbound || current.state == Binding::State::failed) &&
            !desktopHolds(chord(action))) {
            keyGrabs_.registerShortcut(action, chord(action));
            if (auto held = keyGrabs_.registered(action)) grabbed = held->display();
        } else {
            keyGrabs_.unregisterShortcut(action);
        }
        setBinding(action, current.withOwnGrab(grabbed));
    }
}

bool PortalHotKeys::desktopHolds(const Shortcut& chord) const {
    for (const auto& [action, keys] : desktopKeys_)
        if (keysNameChord(keys, chord)) return true;
    return false;
}

void PortalHotKeys::unregisterAll() {
    releaseAll();
    active_ = false;
    portal_.close();
    for (Action action : actions) keyGrabs_.unregisterShortcut(action);
}

void PortalHotKeys::press(const QString& id) {
    auto action = actionOf(id);
    closedInARow_ = 0;
    if (!action || heardWhileRecording_.count(*action)) return;
    if (recording_ && !held_.count(*action)) {
        heardWhileRecording_.insert(*action);
        bindings_.reportDesktopPress(*action == Action::toggle ? ShortcutBindings::Role::toggle
                                                               : ShortcutBindings::Role::pushToTalk);
        return;
    }
    if (!held_.insert(*action).second) return;  // a repeat while held
    auto callback = onPress_;
    callback(*action);
}

void PortalHotKeys::release(const QString& id) {
    auto action = actionOf(id);
    if (!action || heardWhileRecording_.erase(*action) || held_.erase(*action) == 0) return;
    auto callback = onRelease_;
    callback(*action);
}

// A shortcut whose session goes away is never released by the desktop: released here, so that
// dictation stops and the next press is not taken for a repeat.
void PortalHotKeys::releaseAll() {
    heardWhileRecording_.clear();
    const auto held = std::exchange(held_, {});
    for (Action action : held) {
        auto callback = onRelease_;
        callback(action);
    }
}

const Shortcut& PortalHotKeys::chord(Action action) const {
    return action == Action::toggle ? *toggle_ : *pushToTalk_;
}

const ShortcutBindings::Binding& PortalHotKeys::binding(Action action) const {
    return action == Action::toggle ? bindings_.toggle() : bindings_.pushToTalk();
}

void PortalHotKeys::setBinding(Action action, Binding binding) {
    if (action == Action::toggle)
        bindings_.setToggle(std::move(binding));
    else
        bindings_.setPushToTalk(std::move(binding));
}

}  // namespace quibo
