#include "Views/Theme/Label.hpp"

#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quibo;
using namespace quibo::testing;

// The panel gives its content black text in every role; a label keeps its own colour wherever it
// stands: on the page, and inside a button, as a list row's date is.
TEST(Label, KeepsItsColourUnderThePanelsBlackTextAndInsideAButton) {
    QWidget panel;
    QPalette palette = panel.palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, Theme::text);
    panel.setPalette(palette);
    auto* column = new QVBoxLayout(&panel);
    QLabel* onPage = Theme::label("3 hours ago", Theme::caption(), Theme::textMuted, &panel);
    column->addWidget(onPage);
    auto* row = new QPushButton(&panel);
    row->setFlat(true);
    auto* rowLayout = new QVBoxLayout(row);
    QLabel* inRow = Theme::label("yesterday", Theme::caption(), Theme::textMuted, row);
    rowLayout->addWidget(inRow);
    row->setMinimumHeight(40);
    column->addWidget(row);
    panel.resize(240, 120);

    const QImage image = render(panel);
    for (QLabel* label : {onPage, inRow}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_NEAR(darkestIn(image, QRect(label->mapTo(&panel, QPoint()), label->size())), 112, 6);
    }
}
