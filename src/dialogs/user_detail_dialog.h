// One account and the orders assigned to it, with their figures as they stood when opened.
#pragma once

#include <QDialog>
#include <QTableView>

#include <cstdint>
#include <vector>

#include "database.h"
#include "ui_common.h"

class UserDetailDialog : public QDialog {
public:
    UserDetailDialog(std::int64_t id, const QString& username, const QString& role,
                     std::vector<database::OrderSummaryRow> orders, QWidget* parent = nullptr);

    void open_oc_detail(int row, int col);

    QTableView* table = nullptr;
    RecordModel<database::OrderSummaryRow>* model = nullptr;
};
