#pragma once

// The content of the black surface while the panel is collapsed: one button across the whole
// pill with the logo mark at the left end, the workspace name beside it when the screen has no
// camera housing (a gap as wide as the housing when it has one), and a status element at the
// right end: level bars while dictating, a spinner while transcribing or working, otherwise a
// dot (a workspace is open) or a ring (none is). A click anywhere asks the shell to expand.

#include "App/PanelController.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Theme/MotionValue.hpp"
#include "Views/Theme/StatusKind.hpp"

#include <QAbstractButton>

#include <optional>
#include <vector>

class QHBoxLayout;
class QSpacerItem;

namespace quibo {

class AppModel;
class StatusIndicator;
class Waveform;

class CollapsedPill : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int spacing = 8;
    static constexpr double markSize = 12;
    static constexpr double hoverMarkScale = 1.1;
    static constexpr double hoverFillOpacity = 0.9;
    static constexpr double hoverChange = 0.2;
    static constexpr int nameMinimumGap = 4;
    static constexpr std::size_t waveformLevels = 14;

    CollapsedPill(AppModel& model, PanelController::Geometry geometry, QWidget* parent = nullptr);

    // The surface's screen changed (or its camera housing did).
    void setScreenGeometry(const PanelController::Geometry& geometry);
    bool hovering() const { return hovering_; }
    // The pointer left for good: the pill faded out under it.
    void clearHover();

    // The status element's choice: the level bars (`waveform`) or a light of `kind`.
    struct Status {
        bool waveform = false;
        StatusKind kind = StatusKind::ready;
        bool operator==(const Status&) const = default;
    };
    // A failed dictation shows the ordinary status, never the failure.
    static Status status(const VoiceController::State& voice, bool hasWorkspace, bool analysisRunning, bool optimizing);
    // The newest levels the bars show, oldest first.
    static std::vector<float> recentLevels(const std::vector<float>& levels);
    static QString helpText(const std::optional<lumeno::Workspace>& current);
    // The name beside the mark on a screen without a camera housing.
    static QString nameText(const std::optional<lumeno::Workspace>& current);

    Status shownStatus() const { return status_; }
    Waveform* levelBars() const { return waveform_; }
    QString shownName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void setHovering(bool hovering);

    AppModel& model_;
    PanelController::Geometry geometry_;
    bool hovering_ = false;
    Status status_;
    MotionValue<double> hover_;  // 0 at rest to 1 hovered
    QHBoxLayout* row_;
    QWidget* mark_;
    QWidget* name_;
    QSpacerItem* gap_;
    StatusIndicator* light_;
    Waveform* waveform_;
};

}  // namespace quibo
