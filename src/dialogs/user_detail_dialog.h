// One account and the orders assigned to it, with their figures as they stood when opened.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableView>

#include <cstdint>
#include <optional>
#include <vector>

#include "database.h"
#include "ui_common.h"

class UserDetailDialog : public QDialog {
public:
    UserDetailDialog(std::int64_t id, const QString& username, const QString& role,
                     std::vector<database::OrderSummaryRow> orders, QWidget* parent = nullptr);

    void open_oc_detail(int row, int col);
    // "Restablecer Contraseña": a new password typed twice, no need to know the old one.
    void reset_password();
    // "Desactivar Cuenta" / "Reactivar Cuenta", after a question.
    void toggle_active();

    QTableView* table = nullptr;
    RecordModel<database::OrderSummaryRow>* model = nullptr;
    // Nothing when the account no longer exists.
    QPushButton* active_button = nullptr;
    // The signed-in administrator, named in the changes made from the orders opened here.
    std::optional<std::int64_t> acting_user;
    // Whether the account was deactivated or reactivated here, so the caller's lists follow.
    bool account_changed = false;

private:
    std::int64_t id_;
    QString username_;
    bool active_ = true;
};
