#include "App/PanelController.hpp"

#include "App/NotchPanel.hpp"
#include "App/OutsideClickCatcher.hpp"
#include "App/X11Desktop.hpp"
#include "Text/Text.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Notch/NotchRootView.hpp"
#include "Views/Theme/Motion.hpp"
#include "Views/Theme/ReduceMotion.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace quibo {

QSizeF PanelController::panelSize(const AppModel& model, const Geometry& geometry) {
    double height = expandedSize.height();
    if (model.route() == AppModel::Route::compose) {
        if (model.clarification()) height = 400;
        else if (!lumeno::text::trimWhitespaceAndNewlines(model.input()).empty()) height = 380;
        else height = 300;
    }
    if (geometry.hasNotch) height += geometry.notchHeight;
    return {expandedSize.width(), height};
}

QSizeF PanelController::compactSize(const AppModel& model, const Geometry& geometry) {
    bool busy = model.voice().isBusy();
    if (geometry.hasNotch) {
        double width = std::ceil(((busy ? 150 : 96) + geometry.notchWidth) / 2) * 2;
        return {width, geometry.notchHeight};
    }
    return {busy ? 230.0 : 170.0, 30};
}

PanelController::PanelController(AppModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      panel_(std::make_unique<NotchPanel>()),
      outsideClicks_(std::make_unique<OutsideClickCatcher>()) {
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { settle(settleFrame_); });
    connect(panel_.get(), &NotchPanel::deactivated, this, &PanelController::deactivated);
    connect(outsideClicks_.get(), &OutsideClickCatcher::clicked, this, &PanelController::clickedOutside);
    // A window manager places a window anew each time it is shown; the panel stays where the
    // last layout put it.
    connect(panel_.get(), &NotchPanel::moved, this, [this] {
        if (!frame_.isNull() && panel_->geometry() != frame_)
            QTimer::singleShot(0, this, [this] {
                if (!frame_.isNull() && panel_->geometry() != frame_) setFrame(frame_, true);
            });
    });

    model_.setOnLayoutChange([self = QPointer(this)] {
        if (self) self->layout(true);
    });

    rootView_ = new NotchRootView(
        model_,
        [self = QPointer(this)] { return self ? self->geometry() : Geometry::fallback(); }, panel_.get());
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rootView_);

    this->layout(false);
    panel_->show();
    connectScreens();
}

PanelController::~PanelController() {
    model_.setOnLayoutChange([] {});
}

QScreen* PanelController::screen() const {
    if (auto* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

PanelController::Geometry PanelController::geometry() const {
    return fixedGeometry_.value_or(Geometry::fallback());
}

void PanelController::setFixedGeometry(std::optional<Geometry> geometry) {
    fixedGeometry_ = geometry;
    layout(false);
}

void PanelController::layout(bool animated) {
    auto* screen = this->screen();
    if (!screen) return;
    const auto geometry = this->geometry();
    const bool expanded = model_.isExpanded();
    const QSizeF size = expanded ? panelSize(model_, geometry) : compactSize(model_, geometry);
    const QRect screenFrame = screen->geometry();
    // With a notch the surface hangs from the very top edge, around the camera housing.
    const int top = geometry.hasNotch ? screenFrame.top() : screen->availableGeometry().top() + pillTopInset;
    const int width = qRound(size.width()), height = qRound(size.height());
    const int left = screenFrame.x() + qRound((screenFrame.width() - width) / 2.0);
    surfaceRect_ = QRect(left, top, width, height);

    const int margin = expanded ? int(shadowMargin) : 0;
    settleTimer_.stop();
    // The expanded content is enabled from the start of an opening and disabled only once a
    // closing has settled.
    if (expanded) model_.setPanelContentEnabled(true);

    // Widened for the shadow to the left, the right and downwards, never upwards.
    const QRect target(surfaceRect_.x() - margin, surfaceRect_.y(), width + 2 * margin, height + margin);
    if (!animated || Theme::reduceMotion()) {
        settle(target);
        return;
    }
    // Grow first: the view's spring runs inside a window that is never smaller than it.
    setFrame(panel_->geometry().united(target), false);
    updateInputShape(false);
    const auto& spring = expanded ? Theme::Motion::surfaceOpen : Theme::Motion::surfaceClose;
    settleFrame_ = target;
    settleTimer_.start(Theme::Motion::milliseconds(spring.settlingDuration()));
}

void PanelController::setFrame(QRect frame, bool force) {
    frame_ = frame;
    // A size of the program's choosing, which the window manager offers no way to change.
    panel_->setFixedSize(frame.size());
    if (force || panel_->geometry() != frame) panel_->setGeometry(frame);
}

void PanelController::settle(QRect frame) {
    setFrame(frame, false);
    model_.setPanelContentEnabled(model_.isExpanded());
    updateInputShape(!model_.isExpanded());
}

void PanelController::updateInputShape(bool wholeWindow) {
    if (wholeWindow) {
        X11Desktop::setInputShape(*panel_->windowHandle(), std::nullopt);
        return;
    }
    const QRect inWindow = surfaceRect_.translated(-panel_->geometry().topLeft()).adjusted(0, -1, 0, 1);
    X11Desktop::setInputShape(*panel_->windowHandle(), inWindow);
}

void PanelController::activatePanel() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    // Through the window manager as a pager would ask, which it grants even when the request
    // follows a global hot key that Qt has not seen.
    X11Desktop::activate(panel_->winId());
}

void PanelController::expand() {
    if (hiddenForSecondaryWindow_) return;
    if (model_.isExpanded()) {
        activatePanel();
        return;
    }
    // The window that had the keyboard: none when that was no X window (a native Wayland
    // program's), and none when it was the pill, which keeps the keyboard only when nothing took
    // it after the panel last closed, so whatever was remembered then is long stale. Another of
    // this program's own windows keeps the one remembered before.
    const auto active = X11Desktop::activeWindow();
    bool own = false;
    if (active)
        for (auto* window : QGuiApplication::allWindows())
            own = own || window->winId() == *active;
    if (!own || *active == panel_->winId()) previousWindow_ = own ? std::nullopt : active;

    model_.setExpanded(true);
    panel_->setAcceptsKeyboard(true);
    layout(true);
    outsideClicks_->setActive(true);
    activatePanel();
}

void PanelController::collapse(bool restoreFocus) {
    if (!model_.isExpanded()) return;
    model_.setExpanded(false);
    outsideClicks_->setActive(false);
    layout(true);
    if (auto* focused = panel_->focusWidget()) focused->clearFocus();
    panel_->setAcceptsKeyboard(false);
    // Only while the panel still has the keyboard: when the user went elsewhere meanwhile, it
    // stays where they put it.
    if (restoreFocus && QGuiApplication::applicationState() == Qt::ApplicationActive) handBackKeyboard();
}

void PanelController::handBackKeyboard() {
    if (previousWindow_ && X11Desktop::exists(*previousWindow_)) {
        X11Desktop::activate(*previousWindow_);
        return;
    }
    // No X window to name: the one the panel was opened from is gone, or was a native Wayland
    // program's, which no X client can see. The window manager gives the keyboard of a window
    // that goes away to the window that had it before, as when a dialog closes; the pill goes
    // for a moment, and comes back without the keyboard. Giving the X focus up instead is no
    // help: GNOME leaves its keyboard with the window that gave it up, and KDE gives it back.
    panel_->hide();
    QTimer::singleShot(0, this, [this] {
        if (!hiddenForSecondaryWindow_ && !panel_->isVisible()) panel_->show();
    });
}

void PanelController::toggle() {
    if (model_.isExpanded()) collapse(true);
    else expand();
}

void PanelController::clickedOutside() {
    // A click where no window is gives the keyboard to no other window: it goes back to the one
    // the panel was opened from, as it would have stayed there had the panel not been open.
    if (Preferences::collapseOnFocusLoss() && !suppressAutoCollapse_ && model_.isExpanded()) collapse(true);
}

void PanelController::deactivated() {
    if (!Preferences::collapseOnFocusLoss() || suppressAutoCollapse_ || !model_.isExpanded()) return;
    // One turn later: a modal step or a quick return of the focus may have changed things.
    QTimer::singleShot(0, this, [this] {
        if (!suppressAutoCollapse_ && model_.isExpanded() && !panel_->isActiveWindow()) collapse(false);
    });
}

void PanelController::endSuppressedAutoCollapse() {
    suppressAutoCollapse_ = false;
    activatePanel();
}

void PanelController::prepareForSecondaryWindow() {
    if (hiddenForSecondaryWindow_) return;
    hiddenForSecondaryWindow_ = true;
    model_.setExpanded(false);
    outsideClicks_->setActive(false);
    layout(false);
    if (auto* focused = panel_->focusWidget()) focused->clearFocus();
    panel_->setAcceptsKeyboard(false);
    panel_->hide();
}

void PanelController::restoreAfterSecondaryWindow() {
    if (!hiddenForSecondaryWindow_) return;
    hiddenForSecondaryWindow_ = false;
    layout(false);
    panel_->show();
}

void PanelController::connectScreens() {
    // A resolution change, a monitor plugged in or out: the pill goes back to the top centre of
    // the primary screen. A turn later, once Qt has settled which screen is the primary one.
    auto relayout = [this] { QMetaObject::invokeMethod(this, [this] { layout(false); }, Qt::QueuedConnection); };
    auto follow = [this, relayout](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, relayout);
        connect(screen, &QScreen::availableGeometryChanged, this, relayout);
    };
    for (auto* screen : QGuiApplication::screens()) follow(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [follow, relayout](QScreen* screen) {
        follow(screen);
        relayout();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, relayout);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, relayout);
}

}  // namespace quibo
