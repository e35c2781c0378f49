/*
 * Builds the read-only detail dialog for one expense and formats its change-history lines.
 * change_text turns each audit entry into one line and uses money_change wherever an amount moved.
 * The dialog constructor stacks three things: the expense text, the receipt image when storage
 * returns its bytes, and an audit panel whose list is sized from the lines it holds.
 */
#include "dialogs/expense_detail_dialog.h"

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui_common.h"

namespace {

// Shown wherever the audit does not name who recorded, who decided or who made a change.
const QString kUnknown = QStringLiteral("—");

// Money as everywhere else, unless rounding to whole units would hide the change itself.
QString money_change(double before, double after) {
    QString from = format_money(before);
    QString to = format_money(after);
    // The values differ yet format to the same text, so the text from amount_to_text is shown
    // instead. Equal values keep the formatted text, which then reads the same on both sides.
    if (from == to && before != after) {
        from = QStringLiteral("$") + amount_to_text(before);
        to = QStringLiteral("$") + amount_to_text(after);
    }
    return QStringLiteral("%1 → %2").arg(from, to);
}

}  // namespace

QString change_text(const database::ExpenseChange& c) {
    QStringList parts;
    // A decision always lists the status move. The approved amount joins it only when it changed,
    // with an absent amount counted as 0, so going from absent to 0 adds nothing.
    if (c.action == database::kChangeDecision) {
        parts << QStringLiteral("Estado %1 → %2").arg(qstr(c.old_status), qstr(c.new_status));
        if (c.old_approved_amount.value_or(0) != c.new_approved_amount.value_or(0)) {
            parts << QStringLiteral("aprobado %1")
                         .arg(money_change(c.old_approved_amount.value_or(0),
                                           c.new_approved_amount.value_or(0)));
        }
    } else if (c.action == database::kChangeEdit) {
        // An edit lists only the fields that differ. When none differ, the line ends after the
        // colon with nothing following it.
        if (c.old_amount != c.new_amount) {
            parts << QStringLiteral("Monto %1")
                         .arg(money_change(c.old_amount.value_or(0), c.new_amount.value_or(0)));
        }
        if (c.old_category != c.new_category) {
            parts << QStringLiteral("Categoría %1 → %2").arg(qstr(c.old_category), qstr(c.new_category));
        }
        if (c.old_description != c.new_description) {
            parts << QStringLiteral("Desc \"%1\" → \"%2\"")
                         .arg(qstr(c.old_description), qstr(c.new_description));
        }
    } else if (c.action == database::kChangeDelete) {
        parts << QStringLiteral("Gasto borrado");
    } else {
        // Any other action is listed by its raw name.
        parts << qstr(c.action);
    }
    return QStringLiteral("%1 — %2: %3")
        .arg(qstr(c.changed_at), c.changed_by ? qstr(*c.changed_by) : kUnknown,
             parts.join(QStringLiteral("; ")));
}

ExpenseDetailDialog::ExpenseDetailDialog(const database::ExpenseView& data, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Detalle"));
    auto* layout = new QVBoxLayout(this);

    const QStringList lines = {
        QStringLiteral("OC: %1").arg(qstr(data.code)),
        QStringLiteral("Fecha: %1").arg(qstr(data.date)),
        QStringLiteral("Cat: %1").arg(qstr(data.category)),
        QStringLiteral("Monto: %1").arg(format_money(data.amount)),
        QStringLiteral("Desc: %1").arg(qstr(data.description)),
    };
    text_label = new QLabel(lines.join(QLatin1Char('\n')));
    text_label->setObjectName(QStringLiteral("text_label"));
    // Descriptions are shown as typed, never interpreted as markup.
    text_label->setTextFormat(Qt::PlainText);
    layout->addWidget(text_label);

    // Storage finds the photograph: a file under the working directory of this moment, or its
    // bytes on the team server.
    const auto jpeg = data.receipt_path ? database::read_receipt(*data.receipt_path) : std::nullopt;
    // No receipt path, or nothing read for it, leaves image_label null.
    if (jpeg) {
        image_label = new QLabel;
        image_label->setObjectName(QStringLiteral("image_label"));
        const QImage image = QImage::fromData(jpeg->data(), static_cast<int>(jpeg->size()));
        // The label is added even when the bytes do not decode, so image_label exists whenever
        // bytes were read. Scaling keeps the photo within 400 by 600 at its own proportions.
        if (!image.isNull()) {
            image_label->setPixmap(QPixmap::fromImage(image).scaled(400, 600, Qt::KeepAspectRatio));
        }
        layout->addWidget(image_label);
    }

    const database::ExpenseAudit audit = database::get_expense_audit(data.id);
    audit_panel = new QWidget;
    audit_panel->setObjectName(QStringLiteral("audit_panel"));
    auto* audit_layout = new QVBoxLayout(audit_panel);
    audit_layout->setContentsMargins(0, 0, 0, 0);
    recorded_label = new QLabel(
        QStringLiteral("Registrado por: %1").arg(audit.recorded_by ? qstr(*audit.recorded_by) : kUnknown));
    recorded_label->setObjectName(QStringLiteral("recorded_label"));
    // When only the date is known, the line reads the dash followed by the date.
    QString decided = audit.decided_by ? qstr(*audit.decided_by) : kUnknown;
    if (audit.decided_at) {
        decided += QStringLiteral(", ") + qstr(*audit.decided_at);
    }
    decided_label = new QLabel(QStringLiteral("Decidido por: %1").arg(decided));
    decided_label->setObjectName(QStringLiteral("decided_label"));
    changes_list = new QListWidget;
    changes_list->setObjectName(QStringLiteral("changes_list"));
    int widest = 0;
    // The widest entry is measured in the list's own font as each one is added, and that width
    // sizes the list below.
    for (const auto& change : audit.changes) {
        changes_list->addItem(change_text(change));
        widest = std::max(widest, changes_list->fontMetrics().horizontalAdvance(
                                      changes_list->item(changes_list->count() - 1)->text()));
    }
    // The dialog takes the size its contents ask for: wide enough for the entries (within
    // reason; a longer one scrolls) and as tall as a few of them.
    const int frame = 2 * changes_list->frameWidth();
    // The text width plus the frame, with 12 pixels of slack. Past 760 the list stops growing and
    // the longer entries scroll.
    changes_list->setMinimumWidth(std::min(widest + frame + 12, 760));
    const int row = changes_list->fontMetrics().height() + 4;
    // The height allows between two and eight rows. No entries still reserve two rows, and twelve
    // entries show eight and scroll. The horizontal scroll bar's height is added so the bar does
    // not cover the last row.
    changes_list->setFixedHeight(std::clamp(changes_list->count(), 2, 8) * row + frame +
                                 changes_list->horizontalScrollBar()->sizeHint().height());
    // Names and descriptions are shown as typed, never read as markup.
    auto* changes_caption = new QLabel(QStringLiteral("Historial de cambios"));
    for (QLabel* label : {recorded_label, decided_label, changes_caption}) {
        label->setTextFormat(Qt::PlainText);
        audit_layout->addWidget(label);
    }
    audit_layout->addWidget(changes_list);
    layout->addWidget(audit_panel);
}
