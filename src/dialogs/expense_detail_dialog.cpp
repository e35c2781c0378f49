#include "dialogs/expense_detail_dialog.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include "ui_common.h"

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

    // A relative path resolves against the working directory of this moment.
    if (data.receipt_path && !data.receipt_path->empty() && QFileInfo::exists(qstr(*data.receipt_path))) {
        image_label = new QLabel;
        image_label->setObjectName(QStringLiteral("image_label"));
        const QImage image(qstr(*data.receipt_path));
        if (!image.isNull()) {
            image_label->setPixmap(QPixmap::fromImage(image).scaled(400, 600, Qt::KeepAspectRatio));
        }
        layout->addWidget(image_label);
    }
}
