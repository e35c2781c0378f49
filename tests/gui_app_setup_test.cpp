// Start-up touches: Qt's standard buttons in Spanish and the program icon on every window.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QTranslator>

#include "main_qt/app_setup.h"
#include "test_support.h"

namespace {

QString without_mnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

TEST(AppSetup, StandardButtonsReadInSpanish) {
    ASSERT_TRUE(install_spanish_translations(*qApp)) << "qtbase_es.qm not found";
    // The translator must live on after the call returns; a box built afterwards proves it.
    EXPECT_FALSE(qApp->findChildren<QTranslator*>().isEmpty());

    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmar Borrado"), QStringLiteral("¿Seguro?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } cases[] = {
        {QMessageBox::Yes, "Sí"},
        {QMessageBox::No, "No"},
        {QMessageBox::Ok, "Aceptar"},
        {QMessageBox::Cancel, "Cancelar"},
    };
    for (const auto& c : cases) {
        QAbstractButton* button = box.button(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(without_mnemonic(button->text()), QString::fromUtf8(c.text));
    }
}

TEST(AppSetup, EveryWindowShowsTheDrawnIcon) {
    set_application_icon(*qApp);
    // Windows that never set an icon of their own inherit the application's.
    QDialog window;
    const QImage icon = window.windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull()) << "the SVG icon did not render (resource or SVG plugin missing)";
    EXPECT_EQ(icon.size(), QSize(64, 64));
    // Drawn, not a placeholder: a transparent corner outside the rounded tile and an opaque
    // centre on it.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(32, 32)), 255);
    EXPECT_EQ(QApplication::desktopFileName(), QStringLiteral("velmora"));
}

}  // namespace
