// A read-only view of one expense: its five lines of text and, when the file can be found,
// the receipt photograph; then who recorded it, who decided it, and what changed since.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>

#include "database.h"

class ExpenseDetailDialog : public QDialog {
public:
    explicit ExpenseDetailDialog(const database::ExpenseView& data, QWidget* parent = nullptr);

    QLabel* text_label = nullptr;
    // Present only when the receipt path names something that exists; empty when it does not
    // decode as an image.
    QLabel* image_label = nullptr;

    // Below the expense itself, in a panel of their own: "Registrado por", "Decidido por" and
    // the "Historial de cambios", newest first.
    QWidget* audit_panel = nullptr;
    QLabel* recorded_label = nullptr;
    QLabel* decided_label = nullptr;
    QListWidget* changes_list = nullptr;
};

// One line of the change history, as the detail dialog lists it.
QString change_text(const database::ExpenseChange& change);
