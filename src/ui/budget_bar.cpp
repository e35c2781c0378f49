/*
 * Shows how much of an order's budget is used, as one bar. set_expenses turns an order's expense
 * rows into an approved total and a pending total, puts the figures in the tooltip and asks for a
 * repaint. paintEvent then lays green approved, yellow pending and red overrun over a grey
 * background, all scaled to the larger of budget and amount used. set_expenses must run before the
 * bar shows real figures; until then it paints with whatever budget_, approved_ and pending_ hold.
 */
#include "ui/budget_bar.h"

#include <QPainter>

#include <algorithm>

#include "ui_common.h"

BudgetBar::BudgetBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("budget_bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BudgetBar::set_expenses(double budget, const std::vector<database::OrderExpenseRow>& expenses) {
    budget_ = budget;
    approved_ = 0;
    pending_ = 0;
    // Approved and partial expenses add their approved amount, and an absent one counts as 0.
    // Rejected expenses add nothing. Any other status adds the claimed amount to pending.
    for (const auto& e : expenses) {
        if (e.status == database::kExpenseApproved || e.status == database::kExpensePartial) {
            approved_ += e.approved_amount.value_or(0);
        } else if (e.status != database::kExpenseRejected) {
            pending_ += e.amount;
        }
    }
    QString tip = QStringLiteral("Presupuesto: %1\nAprobado: %2\nPendiente: %3\nDisponible: %4")
                      .arg(format_money(budget_), format_money(approved_), format_money(pending_),
                           format_money(available()));
    setToolTip(tip);
    update();
}

QSize BudgetBar::sizeHint() const {
    return {400, 18};
}

QSize BudgetBar::minimumSizeHint() const {
    return {60, 18};
}

QColor BudgetBar::approved_color() {
    return QColor(46, 160, 67);
}
QColor BudgetBar::pending_color() {
    return QColor(230, 190, 40);
}
QColor BudgetBar::available_color() {
    return QColor(220, 224, 228);
}
QColor BudgetBar::over_color() {
    return QColor(Qt::red);
}

void BudgetBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The half-pixel inset puts the one-pixel outline drawn at the end inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(area, available_color());
    // Negative amounts (refunds) take no room on the bar; they still count in the tooltip.
    const double approved = std::max(approved_, 0.0);
    const double pending = std::max(pending_, 0.0);
    const double used = approved + pending;
    // Scaling to the larger of budget and used keeps an overrun inside the widget. For example, a
    // budget of 1000 with 800 approved and 400 pending gives used 1200. Green runs from 0 to 800,
    // yellow from 800 to 1000, and red from 1000 to 1200, with the budget at five sixths of the
    // width.
    const double scale = std::max({budget_, used, 0.0});
    // With no budget and nothing used the scale is 0, and only the grey background and outline are
    // drawn.
    if (scale > 0) {
        const auto x = [&](double amount) { return area.left() + area.width() * amount / scale; };
        const double limit = x(std::max(budget_, 0.0));
        const auto part = [&](double from, double to, const QColor& colour) {
            if (to > from) {
                painter.fillRect(QRectF(QPointF(from, area.top()), QPointF(to, area.bottom())), colour);
            }
        };
        // What lies within the budget keeps its own colour; everything past it is red.
        part(x(0), std::min(x(approved), limit), approved_color());
        part(x(approved), std::min(x(used), limit), pending_color());
        // Nothing red is drawn unless used passes the budget; part() skips any span whose end is
        // not past its start.
        part(std::max(limit, x(0)), x(used), over_color());
        // The budget marker shows only on an overrun of a positive budget. With a zero budget the
        // whole bar is red and no line is needed.
        if (used > budget_ && budget_ > 0) {
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(QPointF(limit, area.top()), QPointF(limit, area.bottom()));
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
}
