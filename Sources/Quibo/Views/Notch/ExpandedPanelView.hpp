#pragma once

// The content of the white panel: the header (the logo button, the workspace menu, the
// analysis indicator and the page buttons), a hairline, the banner while the model holds one,
// and the page of the current route. Every control writes one model field or calls one
// callback; the view keeps no state beyond the page on show. Escape asks the shell to collapse
// the panel.
//
// Each route change builds the page afresh (its search, selection and editing buffers start
// empty), cross-fading from the old page. The keyboard reaches the panel only while the panel
// is expanded and enabled: a collapse silences its shortcuts from its first frame, although the
// panel stays enabled (and so looks unchanged) until the surface has settled.

#include "ViewModels/AppModel.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QWidget>

#include <cstddef>
#include <memory>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quibo {

class BannerView;
class IconButton;
class StatusIndicator;
class WorkspaceMenu;

class ExpandedPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 44;
    static constexpr int headerPadding = 14;
    static constexpr int logoSpacing = 7;
    static constexpr double logoMarkSize = 12;
    static constexpr QSize dividerSize{1, 14};
    static constexpr double failureSymbolSize = 12;
    // The failure's text in the symbol's tooltip: a message of any length stays a few lines,
    // none wider than the panel's own text.
    static constexpr std::size_t failureTextCharacters = 300;
    static constexpr int failureLineLength = 80;
    static constexpr int failureLines = 4;
    // The panel's changes that come with a new route or banner.
    static constexpr double routeChange = 0.2;
    // The page cross-fade keeps its own curves, also under Reduce Motion.
    static constexpr Theme::Motion::Animation pageOut{Theme::Motion::Curve::easeOut, 0.07, 0};
    static constexpr Theme::Motion::Animation pageIn{Theme::Motion::Curve::easeOut, 0.2, 0.05};

    explicit ExpandedPanelView(AppModel& model, QWidget* parent = nullptr);
    ~ExpandedPanelView() override;

    // The header's navigation, as pure rules.
    static AppModel::Route logoDestination(AppModel::Route route, bool hasPlan);
    static bool logoEnabled(AppModel::Route route, bool hasPlan);
    static QString logoHelp(AppModel::Route route);
    // A page button opens its page, or returns to the composer from it.
    static AppModel::Route pageButtonDestination(AppModel::Route route, AppModel::Route page);

    // The parts the shell's snapshots and the tests look at.
    QAbstractButton* logoButton() const { return logo_; }
    IconButton* historyButton() const { return history_; }
    IconButton* notesButton() const { return notes_; }
    IconButton* savedButton() const { return saved_; }
    IconButton* settingsButton() const { return settings_; }
    WorkspaceMenu* workspaceMenu() const { return workspaceMenu_; }
    StatusIndicator* analysisIndicator() const { return analysisBusy_; }
    QLabel* analysisFailure() const { return analysisFailed_; }
    // The tooltip of a failed analysis for its message: at most `failureLines` lines of at most
    // `failureLineLength` characters, broken at a blank where one is near, "…" where it was cut.
    static QString failureToolTip(const std::string& message);
    // The banner on show, or null (also while the last one fades out).
    BannerView* banner() const;
    // The page of the current route.
    QWidget* page() const { return page_; }

    // Shortcuts and keys reach the panel: expanded and enabled.
    bool keyboardLive() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class BannerSlot;

    void showRoute();
    void refreshHeader();
    void refreshAnalysis();
    QWidget* makePage(AppModel::Route route);
    void retire(QWidget* page);

    AppModel& model_;
    QAbstractButton* logo_;
    WorkspaceMenu* workspaceMenu_;
    StatusIndicator* analysisBusy_;
    QLabel* analysisFailed_;
    IconButton* history_;
    IconButton* notes_;
    IconButton* saved_;
    IconButton* settings_;
    BannerSlot* bannerSlot_;
    QWidget* pages_;
    QVBoxLayout* pageLayout_;
    QWidget* page_ = nullptr;
    AppModel::Route pageRoute_ = AppModel::Route::compose;
};

}  // namespace quibo
