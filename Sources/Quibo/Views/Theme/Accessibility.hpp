#pragma once

// What assistive technology is told about the design's custom-painted views, beyond the name,
// description and tooltip every QWidget carries: decorative views (the logo mark, hairlines,
// the level meter, spinners inside a labelled view) are hidden, and a view can take a role
// such as a heading.
//
// How a screen uses it, in the view's constructor (before anything asks about the view):
//     Theme::hideFromAccessibility(this);
//     Theme::setAccessibleRole(this, QAccessible::Heading);

#include <QAccessible>
#include <QWidget>

namespace quibo::Theme {

void hideFromAccessibility(QWidget* widget);
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace quibo::Theme
