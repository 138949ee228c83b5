#include "Views/Prompts/DictationCapsule.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/Waveform.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace quibo {

using State = VoiceController::State;

DictationCapsule::DictationCapsule(QWidget* parent)
    : QWidget(parent),
      waveform_(new Waveform(Theme::text, this)),
      busy_(new StatusIndicator(StatusKind::busy, std::nullopt, this, Theme::text, Theme::textMuted)),
      label_(Theme::label({}, Theme::caption(), Theme::textSecondary, this)),
      effect_(new QGraphicsOpacityEffect(this)),
      opacity_(this, 0.0) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(Theme::Space::sm);
    row->addWidget(waveform_, 0, Qt::AlignVCenter);
    row->addWidget(busy_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);

    effect_->setOpacity(0);
    setGraphicsEffect(effect_);
    opacity_.setOnChange([this] {
        effect_->setOpacity(opacity_.value());
        // Gone once faded out, so nothing of it is read out or laid over the editor.
        setVisible(opacity_.value() > 0 || presented_);
    });
    hide();
}

bool DictationCapsule::shows(const State& state, bool expanded) {
    return expanded && (state.kind == State::Kind::recording || state.kind == State::Kind::transcribing);
}

QString DictationCapsule::text(const State& state) {
    switch (state.kind) {
    case State::Kind::recording: return tr("Listening…");
    case State::Kind::transcribing: return tr("Transcribing on this computer…");
    default: return {};
    }
}

void DictationCapsule::setState(const State& state, bool expanded, bool animate) {
    presented_ = shows(state, expanded);
    // While fading out the capsule keeps the look it had, rather than going blank.
    if (presented_) {
        const bool recording = state.kind == State::Kind::recording;
        waveform_->setVisible(recording);
        busy_->setVisible(!recording);
        label_->setText(text(state));
        adjustSize();
    }
    if (presented_) setVisible(true);
    opacity_.show(presented_ ? 1.0 : 0.0, animate, fade);
    if (!animate) setVisible(presented_);
}

void DictationCapsule::setLevels(const std::vector<float>& levels) { waveform_->setLevels(levels); }

QString DictationCapsule::shownText() const { return label_->text(); }

void DictationCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(Theme::capsule(bounds), Theme::surface);
    Theme::hairlineBorder(painter, bounds, bounds.height() / 2, Theme::border);
}

}  // namespace quibo
