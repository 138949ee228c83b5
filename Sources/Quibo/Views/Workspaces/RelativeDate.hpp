#pragma once

// The date of a history or saved-prompt row relative to now, as a person says it: "now",
// "5 minutes ago", "3 hours ago", "yesterday", "last week", "in 2 days". The largest calendar
// unit that has passed in full is named (a day and a half is "yesterday", 25 hours too); a
// unit of one reads by its name where English has one (yesterday, last week, last month,
// last year), otherwise the count and the full unit word.
//
// How a row uses it:
//     dateLabel->setText(relativeDate(plan.createdAt, lumeno::now()));

#include <QString>

namespace quibo {

// Both dates are seconds since 1970; the calendar is the local one.
QString relativeDate(double date, double now);

}  // namespace quibo
