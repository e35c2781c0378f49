// Setting a password: a person changing their own (the current one first), or an administrator
// resetting another account's. The new password is typed twice.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <cstdint>

class PasswordDialog : public QDialog {
public:
    enum class Mode { change_own, reset };

    PasswordDialog(Mode mode, std::int64_t user_id, const QString& username, QWidget* parent = nullptr);

    void save();

    const Mode mode;
    // Only when a person changes their own password.
    QLineEdit* current_input = nullptr;
    QLineEdit* new_input = nullptr;
    QLineEdit* repeat_input = nullptr;

private:
    std::int64_t user_id_;
};
