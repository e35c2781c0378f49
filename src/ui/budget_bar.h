// One bar of an order's budget split into what is approved, what is pending and what is still
// available; past the budget the overspent part shows red. Amounts show on hover.
#pragma once

#include <QWidget>

#include <vector>

#include "database.h"

class BudgetBar : public QWidget {
public:
    explicit BudgetBar(QWidget* parent = nullptr);

    // Approved: the approved amounts of approved and partly approved expenses. Pending: the
    // amounts of every other expense but the rejected ones. As the order's spent amount counts.
    void set_expenses(double budget, const std::vector<database::OrderExpenseRow>& expenses);

    double budget() const { return budget_; }
    double approved() const { return approved_; }
    double pending() const { return pending_; }
    double available() const { return budget_ - approved_ - pending_; }
    bool over_budget() const { return available() < 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Colours of the parts, for whoever draws a legend or checks the bar.
    static QColor approved_color();
    static QColor pending_color();
    static QColor available_color();
    static QColor over_color();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double budget_ = 0;
    double approved_ = 0;
    double pending_ = 0;
};
