#pragma once

// The structured plan behind an optimized prompt, read-only: one titled section a kind of item
// (intent, requirements, tasks, code references, …), one wrapping line an item, and no section
// for what the plan does not hold. The result page shows it on its "Plan" tab inside its own
// scroll area, which is why the lines here are selectable but never scroll by themselves.
//
// How the result page uses it:
//     auto* details = new PlanDetails(this);
//     details->setPlan(*model.plan());   // again whenever the plan changes, edits included

#include "PromptPlan.hpp"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace quibo {

class PlanDetails : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 4;  // between a section's label and its lines

    explicit PlanDetails(QWidget* parent = nullptr);

    void setPlan(const lumeno::PromptPlan& plan);

    // A section's view: its label over its lines; null for a section without lines.
    static QWidget* row(const QString& title, const std::vector<QString>& lines, QWidget* parent);

private:
    QVBoxLayout* sections_;
};

}  // namespace quibo
