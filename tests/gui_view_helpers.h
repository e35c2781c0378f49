// Small helpers shared by the GUI tests of the orders, order management and history views:
// finding buttons, reading table cells, double-clicking rows and answering boxes.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "test_support.h"

namespace velmora_test {

inline QPushButton* button(QWidget* parent, const QString& text) {
    for (auto* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Clicks the push button with this text, failing the test when there is none.
inline void click(QWidget& parent, const QString& text) {
    QPushButton* b = button(&parent, text);
    if (b == nullptr) {
        ADD_FAILURE() << "no button " << text.toStdString();
        return;
    }
    QTest::mouseClick(b, Qt::LeftButton);
}

inline QVariant cell(QTableView* view, int row, int column, int role = Qt::DisplayRole) {
    return view->model()->index(row, column).data(role);
}

inline QStringList column_texts(QTableView* view, int column) {
    QStringList texts;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        texts << cell(view, r, column).toString();
    }
    return texts;
}

inline QStringList row_texts(QTableView* view, int row) {
    QStringList texts;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        texts << cell(view, row, c).toString();
    }
    return texts;
}

inline QStringList headers(QTableView* view) {
    QStringList texts;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        texts << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    return texts;
}

// A real double-click on a cell. The view only reports a double-click on the index that the
// preceding press hit, so the press comes first as it would from a mouse. The view's window
// must be shown.
inline void double_click(QTableView* view, int row, int column) {
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Presses OK on a message box after checking which window it stands over.
inline ModalDriver::Action ok_over(QWidget* parent) {
    return [parent](QWidget* modal) {
        EXPECT_EQ(modal->parentWidget(), parent) << modal->windowTitle().toStdString();
        press(QMessageBox::Ok)(modal);
    };
}

// Clicks a button from the event loop rather than from inside a driver step, so that a modal
// the click opens runs while the driver is free to answer it.
inline void click_later(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    QTimer::singleShot(0, b, [b] { b->click(); });
}

}  // namespace velmora_test
