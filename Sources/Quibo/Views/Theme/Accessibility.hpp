#pragma once

// What assistive technology is told about the design's custom-painted views, beyond the name,
// description and tooltip every QWidget carries: decorative views (the logo mark, hairlines,
// the level meter, spinners inside a labelled view) are hidden, and a view can take a role
// such as a heading.
//
// Roles are for plain views; buttons and inputs keep the interfaces Qt gives them.
//
// How a screen uses it, in the view's constructor (before anything asks about the view):
//     Theme::hideFromAccessibility(this);
//     Theme::setAccessibleRole(this, QAccessible::Heading);

#include <QAccessible>
#include <QWidget>

namespace quibo::Theme {

void hideFromAccessibility(QWidget* widget);

// Names a view after its visible text (a button's title, a field's placeholder): the text
// becomes its accessible name and tooltip, each unless the screen set one of its own, that is
// one other than `previous`, the text it was named after before.
void nameAfter(QWidget* widget, const QString& previous, const QString& text);
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace quibo::Theme
