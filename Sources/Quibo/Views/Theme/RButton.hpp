#pragma once

// The text button of every screen: an optional symbol and a title, drawn by QuiboButtonStyle in
// one of three kinds. While `loading` it shows a spinner over its invisible title, keeps its
// width and takes no clicks or keys. The title is also its accessible name and, unless the
// screen sets another, its tooltip.
//
// How a screen uses it:
//     auto* optimize = new RButton(tr("Optimize"), "sparkle", ButtonKind::primary, this);
//     connect(optimize, &RButton::clicked, model, [model] { model->optimize(); });
//     optimize->setLoading(model->isOptimizing());

#include "Views/Theme/ButtonKind.hpp"

#include <QAbstractButton>

#include <string>

namespace quibo {

class QuiboButtonStyle;

class RButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RButton(const QString& title, QWidget* parent = nullptr);
    RButton(const QString& title, std::string symbol, ButtonKind kind, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);
    const std::string& symbol() const;
    void setSymbol(std::string symbol);
    ButtonKind kind() const;
    void setKind(ButtonKind kind);
    bool loading() const;
    void setLoading(bool loading);

    QuiboButtonStyle* buttonStyle() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;  // drawn by the style

private:
    QuiboButtonStyle* style_;
};

}  // namespace quibo
