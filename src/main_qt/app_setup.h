// What makes Velmora look at home on a Spanish desktop before its first window opens: Qt's
// own texts (standard buttons, input dialogs, context menus) in Spanish and the program icon.
#pragma once

class QApplication;

// Installs Qt's Spanish translation of its own texts, from Qt's translations folder or else from
// a "translations" folder beside the executable. Returns false when neither holds it; the
// program then runs on with Qt's English standard buttons.
bool install_spanish_translations(QApplication& app);

// Sets Velmora's icon as the application's window icon, which every window then shows, and
// names the desktop entry the window system should match it with.
void set_application_icon(QApplication& app);
