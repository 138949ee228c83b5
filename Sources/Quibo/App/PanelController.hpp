#pragma once

// The notch panel window's controller: which screen the panel lives on, where and how large its
// window is, when the window frame changes around the surface's spring animation, which part of
// the window takes clicks, when the panel takes the keyboard and gives it back, when it
// collapses by itself, and how it steps aside for the settings window. The window and the panel
// screens both size the visible surface through the two static functions here, so the window
// and its drawing always agree.
//
// How the shell uses it: made once at launch (the collapsed pill is then on screen); `expand`,
// `collapse`, `toggle` and `layout` from the hot keys, the tray menu, a notification click and
// the model's callbacks; `prepareForSecondaryWindow` and `restoreAfterSecondaryWindow` around
// the settings window; `runWithoutAutoCollapse` around the folder chooser.
//
// The window grows before the view animates and shrinks only when the spring has settled, so the
// surface is never clipped; in between, clicks outside the surface pass through to the windows
// behind. Main-thread state.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>

class QScreen;

namespace quibo {

class AppModel;
class NotchPanel;
class OutsideClickCatcher;
class NotchRootView;

class PanelController : public QObject {
    Q_OBJECT

public:
    // The camera housing of the panel's screen. Linux screens have none, so the program runs
    // with `fallback` unless a test or the snapshot mode fixes a notch.
    struct Geometry {
        bool hasNotch = false;
        double notchWidth = 0;
        double notchHeight = 0;

        static Geometry fallback() { return {}; }
        bool operator==(const Geometry&) const = default;
    };

    // The expanded panel away from the composer.
    static constexpr QSizeF expandedSize{640, 520};
    // Room around the expanded surface for its shadow.
    static constexpr double shadowMargin = 40;
    // How far below the top of the work area the pill hangs on a screen without a notch.
    static constexpr int pillTopInset = 6;

    // The expanded surface for the model's route, composer text, clarification and the notch.
    static QSizeF panelSize(const AppModel& model, const Geometry& geometry);
    // The collapsed surface; wider while dictation is busy.
    static QSizeF compactSize(const AppModel& model, const Geometry& geometry);

    // Shows the collapsed pill and installs the model's `onLayoutChange`. The model must
    // outlive the controller.
    explicit PanelController(AppModel& model, QObject* parent = nullptr);
    ~PanelController() override;

    // Opens the panel and takes the keyboard, remembering the window that had it.
    void expand();
    // Closes the panel; with `restoreFocus`, and while the panel has the keyboard, the keyboard
    // goes back to the window that was active before it opened, or, where that is no X window or
    // is gone, to the window the window manager falls back to (the one used most recently).
    void collapse(bool restoreFocus);
    void toggle();
    // Places the window for the current state; animated, it grows first and settles when the
    // surface's spring has come to rest.
    void layout(bool animated);

    void prepareForSecondaryWindow();
    void restoreAfterSecondaryWindow();
    bool isHiddenForSecondaryWindow() const { return hiddenForSecondaryWindow_; }

    // Runs a modal step (the folder chooser) without the collapse on focus loss, then gives the
    // panel the keyboard again.
    template <typename Step>
    auto runWithoutAutoCollapse(Step step) {
        suppressAutoCollapse_ = true;
        struct Restore {
            PanelController* controller;
            ~Restore() { controller->endSuppressedAutoCollapse(); }
        } restore{this};
        return step();
    }

    // The primary screen (none while there is no screen at all).
    QScreen* screen() const;
    // The notch of that screen: none on Linux, unless fixed.
    Geometry geometry() const;
    // Tests and the snapshot mode place the panel as on a screen with this notch; none returns
    // to the screen's own geometry.
    void setFixedGeometry(std::optional<Geometry> geometry);

    // The visible surface in screen coordinates, from the last layout.
    QRect surfaceRect() const { return surfaceRect_; }
    // The window, for the shell's own shortcuts and for tests.
    NotchPanel& window() { return *panel_; }
    NotchRootView& rootView() { return *rootView_; }
    // The window that had the keyboard when the panel last expanded.
    std::optional<WId> previousWindow() const { return previousWindow_; }

private:
    void settle(QRect frame);
    void setFrame(QRect frame, bool force);
    // Only the surface (and a point above and below it) takes clicks while the window is larger
    // than the surface; the collapsed window is exactly the pill and takes them all.
    void updateInputShape(bool wholeWindow);
    void deactivated();
    // A click landed where no window is: the panel closes, unless the preference or a modal step
    // says not.
    void clickedOutside();
    void endSuppressedAutoCollapse();
    void activatePanel();
    void handBackKeyboard();
    void connectScreens();

    AppModel& model_;
    std::unique_ptr<NotchPanel> panel_;
    // While the panel is open: a click where no window is closes it too.
    std::unique_ptr<OutsideClickCatcher> outsideClicks_;
    NotchRootView* rootView_ = nullptr;
    std::optional<WId> previousWindow_;
    bool hiddenForSecondaryWindow_ = false;
    QRect surfaceRect_;
    QRect settleFrame_;
    // The window frame the last layout set.
    QRect frame_;
    // The pending settle after an animated layout; the only work here that is ever cancelled.
    QTimer settleTimer_;
    bool suppressAutoCollapse_ = false;
    std::optional<Geometry> fixedGeometry_;
};

}  // namespace quibo
