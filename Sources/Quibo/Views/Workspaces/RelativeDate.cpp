#include "Views/Workspaces/RelativeDate.hpp"

#include <QDateTime>

#include <cmath>

namespace quibo {

namespace {

struct Unit {
    const char* singular;
    const char* plural;
    const char* last;  // the name of one unit back, or null
    const char* next;  // the name of one unit ahead, or null
};

QString phrase(const Unit& unit, qint64 count, bool past) {
    if (count == 1 && past && unit.last) return QString::fromLatin1(unit.last);
    if (count == 1 && !past && unit.next) return QString::fromLatin1(unit.next);
    const QString amount = QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

}  // namespace

QString relativeDate(double date, double now) {
    static const Unit year{"year", "years", "last year", "next year"};
    static const Unit month{"month", "months", "last month", "next month"};
    static const Unit week{"week", "weeks", "last week", "next week"};
    static const Unit day{"day", "days", "yesterday", "tomorrow"};
    static const Unit hour{"hour", "hours", nullptr, nullptr};
    static const Unit minute{"minute", "minutes", nullptr, nullptr};
    static const Unit second{"second", "seconds", nullptr, nullptr};

    if (!std::isfinite(date) || !std::isfinite(now)) return QStringLiteral("now");
    const bool past = date <= now;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(std::min(date, now) * 1000)));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(std::max(date, now) * 1000)));

    // Whole years, then whole months after them, as a calendar counts them (months differ in
    // length); the rest is counted in fixed weeks, days, hours, minutes and seconds.
    qint64 years = to.date().year() - from.date().year();
    if (years > 0 && from.addYears(int(years)) > to) --years;
    const QDateTime afterYears = from.addYears(int(years));
    qint64 months = (to.date().year() - afterYears.date().year()) * 12 + to.date().month() - afterYears.date().month();
    if (months > 0 && afterYears.addMonths(int(months)) > to) --months;
    const qint64 rest = afterYears.addMonths(int(months)).secsTo(to);

    if (years > 0) return phrase(year, years, past);
    if (months > 0) return phrase(month, months, past);
    if (rest >= 7 * 86400) return phrase(week, rest / (7 * 86400), past);
    if (rest >= 86400) return phrase(day, rest / 86400, past);
    if (rest >= 3600) return phrase(hour, rest / 3600, past);
    if (rest >= 60) return phrase(minute, rest / 60, past);
    if (rest >= 1) return phrase(second, rest, past);
    return QStringLiteral("now");
}

}  // namespace quibo
