#include "Views/Theme/RTextField.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/PlainInput.hpp"
#include "Views/Theme/Theme.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace quibo {

RTextField::RTextField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), outline_(this, Theme::border) {
    Theme::makePlainInput(edit_, Theme::body(), Theme::textMuted);
    setPlaceholder(placeholder);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &RTextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &RTextField::submitted);
}

void RTextField::setText(const QString& text) {
    if (edit_->text() != text) edit_->setText(text);
}

void RTextField::setPlaceholder(const QString& placeholder) { Theme::setPlaceholder(edit_, placeholder); }

void RTextField::setSecure(bool secure) { edit_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal); }

void RTextField::setMono(bool mono) {
    mono_ = mono;
    edit_->setFont(mono ? Theme::mono() : Theme::body());
    updateGeometry();
}

void RTextField::setFocusBinding(FocusState* focus, const QString& focusID) {
    disconnect(focusConnection_);
    focus_ = focus;
    focusID_ = focusID;
    if (usesSharedFocus()) {
        focusConnection_ = connect(focus, &FocusState::changed, this, &RTextField::followSharedFocus);
        // The outline follows only the field's own focus.
        focused_ = false;
        outline_.set(Theme::border);
        followSharedFocus();
    }
}

void RTextField::followSharedFocus() {
    if (!usesSharedFocus()) return;
    const bool wanted = focus_->value() == focusID_;
    if (wanted && !edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
    else if (!wanted && edit_->hasFocus()) edit_->clearFocus();
}

bool RTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool in = event->type() == QEvent::FocusIn;
        if (usesSharedFocus()) {
            if (in) {
                focus_->setValue(focusID_);
            } else {
                // Focus moving to another field of the same state is announced to the old field
                // before the new one; clearing the state at once would pull the focus back out
                // of the new field. Once the move is done, only a focus that left every field
                // clears it.
                QMetaObject::invokeMethod(this, [this] {
                    if (usesSharedFocus() && !edit_->hasFocus() && focus_->value() == focusID_)
                        focus_->setValue(std::nullopt);
                }, Qt::QueuedConnection);
            }
        } else if (focused_ != in) {
            focused_ = in;
            outline_.show(in ? Theme::textMuted : Theme::border, true);  // keyed on focus
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize RTextField::sizeHint() const {
    const QSize edit = edit_->sizeHint();
    return {edit.width() + 2 * horizontalPadding, std::max(minimumHeight, edit.height())};
}

QSize RTextField::minimumSizeHint() const {
    return {2 * horizontalPadding + 20, std::max(minimumHeight, edit_->minimumSizeHint().height())};
}

void RTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
    Theme::hairlineBorder(painter, rect(), Theme::Radius::md, outline_.value());
}

}  // namespace quibo
