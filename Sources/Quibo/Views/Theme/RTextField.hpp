#pragma once

// The single-line text field: a plain line edit on the input grey, 10 points of padding on each
// side, at least 30 high, the placeholder in muted grey while empty, and a hairline outline
// that darkens (over 0.12 s) while the field has its own focus. `secure` hides what is typed,
// `mono` uses the monospaced font. Return emits `submitted`, the surrounding view's submit.
//
// A field bound to a shared FocusState follows it and keeps the plain outline while focused;
// without one (or with an empty name) it keeps its own focus and shows it in the outline.
//
// How a screen uses it:
//     auto* path = new RTextField(tr("/usr/bin/node"), this);
//     path->setMono(true);
//     connect(path, &RTextField::textChanged, this, [this](const QString& text) { ... });
//     connect(path, &RTextField::submitted, this, &WorkspaceTab::apply);

#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace quibo {

class RTextField : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int minimumHeight = 30;

    explicit RTextField(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const { return edit_->text(); }
    void setText(const QString& text);
    QString placeholder() const { return edit_->placeholderText(); }
    void setPlaceholder(const QString& placeholder);
    bool isSecure() const { return edit_->echoMode() == QLineEdit::Password; }
    void setSecure(bool secure);
    bool isMono() const { return mono_; }
    void setMono(bool mono);
    void setFocusBinding(FocusState* focus, const QString& focusID);

    // Whether the field shows its own focus (no shared focus bound).
    bool focused() const { return focused_; }
    QLineEdit* lineEdit() const { return edit_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool usesSharedFocus() const { return focus_ && !focusID_.isEmpty(); }
    void followSharedFocus();

    QLineEdit* edit_;
    bool mono_ = false;
    bool focused_ = false;
    QPointer<FocusState> focus_;
    QString focusID_;
    QMetaObject::Connection focusConnection_;
    MotionValue<QColor> outline_;
};

}  // namespace quibo
