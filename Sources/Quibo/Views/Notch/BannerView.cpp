#include "Views/Notch/BannerView.hpp"

#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quibo {
namespace {

// Draws a widget scaled about its centre: Qt widgets cannot be scaled, their drawing can.
class ScaledEffect : public QGraphicsEffect {
public:
    ScaledEffect(double scale, QObject* parent) : QGraphicsEffect(parent), scale_(scale) {}

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(scale_, scale_);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double scale_;
};

}  // namespace

BannerView::BannerView(AppModel::Banner banner, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), banner_(std::move(banner)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(Theme::Space::sm);

    auto* icon = new QLabel(this);
    icon->setFont(Theme::symbolFont(iconSize));
    icon->setText(Theme::symbol(symbolOf(banner_.kind)));
    Theme::setLabelColor(icon, iconColorOf(banner_.kind));
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignTop);

    // Verbatim: a message built from an error or a file name is never read as markup.
    message_ = Theme::label(QString::fromStdString(banner_.text), Theme::caption(), Theme::textSecondary, this,
                            Theme::Wrap::lines);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QSizePolicy policy = message_->sizePolicy();  // keeps the wrapping label's height-for-width
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    message_->setSizePolicy(policy);
    message_->setCursor(Qt::IBeamCursor);
    row->addWidget(message_, 1, Qt::AlignTop);

    // The full-size icon button, shown at 80 % in its smaller slot; the slot bounds what the
    // pointer hits.
    auto* slot = new QWidget(this);
    slot->setFixedSize(dismissSlot, dismissSlot);
    dismissButton_ = new IconButton("xmark", tr("Dismiss"), slot);
    const int inset = (dismissSlot - IconButton::side) / 2;
    dismissButton_->setGeometry(inset, inset, IconButton::side, IconButton::side);
    dismissButton_->setGraphicsEffect(new ScaledEffect(dismissScale, dismissButton_));
    connect(dismissButton_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    row->addWidget(slot, 0, Qt::AlignTop);

    column->addLayout(row);
    column->addWidget(new Hairline(this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::string_view BannerView::symbolOf(AppModel::Banner::Kind kind) {
    switch (kind) {
    case AppModel::Banner::Kind::info: return "info.circle";
    case AppModel::Banner::Kind::warning: return "exclamationmark.triangle";
    case AppModel::Banner::Kind::error: return "exclamationmark.circle";
    }
    return "info.circle";
}

QColor BannerView::iconColorOf(AppModel::Banner::Kind kind) {
    return kind == AppModel::Banner::Kind::info ? Theme::textSecondary : Theme::text;
}

int BannerView::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void BannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface);
}

}  // namespace quibo
