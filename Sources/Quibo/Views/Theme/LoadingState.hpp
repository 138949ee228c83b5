#pragma once

// The placeholder of an area that is loading: a small spinner over the label (caption text,
// secondary grey), 12 points apart, centred in all the space it is given and read out as one
// element named by the label.
//
// How a screen uses it:
//     stack->addWidget(new LoadingState(tr("Loading history…"), this));

#include <QWidget>

namespace quibo {

class Spinner;

class LoadingState : public QWidget {
    Q_OBJECT

public:
    explicit LoadingState(const QString& label, QWidget* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF blockRect() const;
    void placeSpinner();

    QString label_;
    Spinner* spinner_;
};

}  // namespace quibo
