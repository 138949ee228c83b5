#pragma once

// The placeholder of an area that is loading: a small spinner over the label (caption text,
// secondary grey), 12 points apart, centred in all the space it is given and read out as one
// element named by the label.
//
// Laid over other content, it can stand on a card of its own (the panel's white, outlined), so
// that its label reads over whatever it covers.
//
// How a screen uses it:
//     stack->addWidget(new LoadingState(tr("Loading history…"), this));
//     overlay->setCard(true);                      // over a page it dims

#include <QWidget>

namespace quibo {

class Spinner;

class LoadingState : public QWidget {
    Q_OBJECT

public:
    explicit LoadingState(const QString& label, QWidget* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);

    bool hasCard() const { return card_; }
    void setCard(bool card);
    // The card round the spinner and the label, in the view's coordinates; empty without one.
    QRectF cardRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF blockRect() const;
    void placeSpinner();

    QString label_;
    Spinner* spinner_;
    bool card_ = false;
};

}  // namespace quibo
