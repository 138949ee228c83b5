#include "Views/Notch/CollapsedPill.hpp"

#include "ViewModels/AppModel.hpp"
#include "Views/Theme/QuiboMark.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/Waveform.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace quibo {
namespace {

// A place in the row that the pill paints itself, so the mark can grow past it on hover.
class Placeholder : public QWidget {
public:
    Placeholder(double side, QWidget* parent) : QWidget(parent) {
        const int s = int(std::ceil(side));
        setFixedSize(s, s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// The workspace name: one line, cut with an ellipsis when the pill is too narrow for it.
class PillName : public QWidget {
public:
    explicit PillName(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Theme::captionMedium());
        return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(Theme::captionMedium());
        painter.setPen(Theme::notchTextSecondary);
        const QString shown = QFontMetrics(Theme::captionMedium()).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString text_;
};

}  // namespace

CollapsedPill::CollapsedPill(AppModel& model, PanelController::Geometry geometry, QWidget* parent)
    : QAbstractButton(parent), model_(model), geometry_(geometry), hover_(this, 0.0),
      row_(new QHBoxLayout(this)), mark_(new Placeholder(markSize, this)), name_(new PillName(this)),
      gap_(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)),
      light_(new StatusIndicator(StatusKind::ready, std::nullopt, this, Theme::notchText, Theme::notchTextMuted)),
      waveform_(new Waveform(Theme::notchText, this)) {
    // Every animation of the pill goes under Reduce Motion, its level bars' included.
    waveform_->setFollowsReduceMotion(true);
    // The pill is a pointer target; the keyboard reaches the panel through the hot key.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Open Quibo"));
    for (QWidget* child : {static_cast<QWidget*>(light_), static_cast<QWidget*>(waveform_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    row_->setContentsMargins(padding, 0, padding, 0);
    row_->setSpacing(spacing);
    row_->addWidget(mark_, 0, Qt::AlignVCenter);
    row_->addWidget(name_, 0, Qt::AlignVCenter);
    row_->addItem(gap_);
    row_->addWidget(light_, 0, Qt::AlignVCenter);
    row_->addWidget(waveform_, 0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [this] { model_.onExpand()(); });
    for (auto signal : {&AppModel::currentChanged, &AppModel::analysisChanged, &AppModel::optimizingChanged})
        connect(&model_, signal, this, &CollapsedPill::refresh);
    connect(&model_.voice(), &VoiceController::stateChanged, this, &CollapsedPill::refresh);
    connect(&model_.voice(), &VoiceController::levelsChanged, this, [this] {
        if (status_.waveform) waveform_->setLevels(recentLevels(model_.voice().levels()));
    });
    refresh();
}

void CollapsedPill::setScreenGeometry(const PanelController::Geometry& geometry) {
    if (geometry == geometry_) return;
    geometry_ = geometry;
    refresh();
}

CollapsedPill::Status CollapsedPill::status(const VoiceController::State& voice, bool hasWorkspace,
                                            bool analysisRunning, bool optimizing) {
    using Voice = VoiceController::State::Kind;
    if (voice.kind == Voice::recording) return {true, StatusKind::ready};
    if (voice.kind == Voice::transcribing) return {false, StatusKind::busy};
    if (!hasWorkspace) return {false, StatusKind::idle};
    if (analysisRunning || optimizing) return {false, StatusKind::busy};
    return {false, StatusKind::ready};
}

std::vector<float> CollapsedPill::recentLevels(const std::vector<float>& levels) {
    const std::size_t first = levels.size() > waveformLevels ? levels.size() - waveformLevels : 0;
    return {levels.begin() + std::ptrdiff_t(first), levels.end()};
}

QString CollapsedPill::helpText(const std::optional<lumeno::Workspace>& current) {
    if (!current) return QStringLiteral("Quibo");
    return QStringLiteral("Quibo — ") + QString::fromStdString(current->name);
}

QString CollapsedPill::nameText(const std::optional<lumeno::Workspace>& current) {
    return current ? QString::fromStdString(current->name) : QStringLiteral("Quibo");
}

QString CollapsedPill::shownName() const {
    return name_->isHidden() ? QString() : static_cast<PillName*>(name_)->text();
}

void CollapsedPill::refresh() {
    const auto& current = model_.current();
    setToolTip(helpText(current));
    name_->setVisible(!geometry_.hasNotch);
    static_cast<PillName*>(name_)->setText(nameText(current));
    // The gap keeps the mark and the status clear of the camera housing.
    gap_->changeSize(geometry_.hasNotch ? int(std::ceil(geometry_.notchWidth)) : nameMinimumGap, 0,
                     QSizePolicy::Expanding, QSizePolicy::Minimum);

    status_ = status(model_.voice().state(), current.has_value(),
                     model_.analysis().kind == AppModel::AnalysisState::Kind::running, model_.isOptimizing());
    light_->setVisible(!status_.waveform);
    waveform_->setVisible(status_.waveform);
    if (status_.waveform) waveform_->setLevels(recentLevels(model_.voice().levels()));
    else light_->setKind(status_.kind);
    row_->invalidate();
    update();
}

QSize CollapsedPill::sizeHint() const { return row_->sizeHint(); }

void CollapsedPill::clearHover() { setHovering(false); }

void CollapsedPill::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hover_.show(hovering ? 1.0 : 0.0, true, hoverChange);
}

void CollapsedPill::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void CollapsedPill::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CollapsedPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = hover_.value();
    if (t > 0) painter.fillRect(rect(), Theme::withOpacity(Theme::notchHover, hoverFillOpacity * t));
    const double side = markSize * (1 + (hoverMarkScale - 1) * t);
    const QPointF centre = QRectF(mark_->geometry()).center();
    QuiboMark::paint(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                     mix(Theme::notchTextSecondary, Theme::notchText, t));
}

}  // namespace quibo
