// Keyboard access beyond Qt's own: F5 reloads the list of the tab in front, as its refresh
// button does.
#include <QShortcut>

#include "main_qt.h"

void VelmoraQt::setup_keyboard() {
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setObjectName(QStringLiteral("reload_shortcut"));
    connect(reload, &QShortcut::activated, this, &VelmoraQt::reload_current_tab);
}

void VelmoraQt::reload_current_tab() {
    QWidget* current = tabs->currentWidget();
    if (current == tab_admin && tab_admin != nullptr) {
        guard(this, QStringLiteral("cargar los usuarios y las órdenes"), [this] { load_admin_data(); });
    } else if (current == tab_ocs) {
        guard(this, QStringLiteral("cargar las órdenes de compra"), [this] { load_ocs(); });
    } else if (current == tab_dashboard) {
        guard(this, QStringLiteral("cargar el historial"), [this] { load_global_expenses(); });
    }
    // The expense form has no list of its own to reload.
}
