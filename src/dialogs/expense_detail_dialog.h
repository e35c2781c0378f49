// A read-only view of one expense: its five lines of text and, when the file can be found,
// the receipt photograph.
#pragma once

#include <QDialog>
#include <QLabel>

#include "database.h"

class ExpenseDetailDialog : public QDialog {
public:
    explicit ExpenseDetailDialog(const database::ExpenseView& data, QWidget* parent = nullptr);

    QLabel* text_label = nullptr;
    // Present only when the receipt path names something that exists; empty when it does not
    // decode as an image.
    QLabel* image_label = nullptr;
};
