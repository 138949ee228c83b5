#include "Views/Theme/HoverTracking.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace quibo {
namespace {

// One watcher for the whole program: windows and menus that open or close change what lies
// under the pointer for every tracked control at once.
class WindowWatcher : public QObject {
public:
    // Made with the first tracked control, and gone with the application.
    static WindowWatcher* instance(bool create) {
        static QPointer<WindowWatcher> watcher;
        if (!watcher && create && qApp) {
            watcher = new WindowWatcher(qApp);
            qApp->installEventFilter(watcher);
        }
        return watcher;
    }

    void add(HoverTracking* tracking) { tracked_.push_back(tracking); }
    void remove(HoverTracking* tracking) {
        tracked_.erase(std::remove(tracked_.begin(), tracked_.end(), tracking), tracked_.end());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate &&
            type != QEvent::WindowDeactivate)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        // A tooltip comes and goes with the hover itself; it changes nothing underneath.
        if (!window || !window->isWindow() || window->windowType() == Qt::ToolTip) return false;
        if (!pending_) {
            pending_ = true;
            // Once the window system has taken in the change (a menu's grab, a window's mapping).
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                const std::vector<HoverTracking*> all = tracked_;
                for (HoverTracking* tracking : all)
                    if (std::find(tracked_.begin(), tracked_.end(), tracking) != tracked_.end()) tracking->recheck();
            });
        }
        return false;
    }

private:
    using QObject::QObject;

    std::vector<HoverTracking*> tracked_;
    bool pending_ = false;
};

}  // namespace

HoverTracking::HoverTracking(QWidget* control, std::function<void(bool)> changed)
    : QObject(control), control_(control), changed_(std::move(changed)) {
    control->installEventFilter(this);
    if (WindowWatcher* watcher = WindowWatcher::instance(true)) watcher->add(this);
}

HoverTracking::~HoverTracking() {
    if (WindowWatcher* watcher = WindowWatcher::instance(false)) watcher->remove(this);
}

bool HoverTracking::underPointer(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    const QWidget* window = widget->window();
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return false;
    QWidget* at = QApplication::widgetAt(QCursor::pos());
    return at && (at == widget || widget->isAncestorOf(at));
}

void HoverTracking::recheck() { set(underPointer(control_)); }

void HoverTracking::set(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    if (changed_) changed_(hovering);
}

bool HoverTracking::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        set(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::Hide:
        set(false);
        break;
    case QEvent::Show:
        recheck();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Only a state that is on can be wrong after a move, and only on screen: one that is off
        // turns on by Enter as soon as the pointer moves.
        if (hovering_ && control_->isVisible()) recheck();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace quibo
