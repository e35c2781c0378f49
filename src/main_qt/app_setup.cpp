// Qt's Spanish texts and the program icon, installed once at start.
#include "main_qt/app_setup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <memory>

bool install_spanish_translations(QApplication& app) {
    // Qt's system folder first; the folder beside the executable serves an installed copy on a
    // machine without Qt's translation package.
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("qtbase_es"), folder) &&
            QApplication::installTranslator(translator.get())) {
            // The application owns it from here: a translator must outlive every text it serves.
            translator.release()->setParent(&app);
            return true;
        }
    }
    return false;
}

void set_application_icon(QApplication& app) {
    app.setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.svg")));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
}
