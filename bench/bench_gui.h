// What the benchmark programs that build real windows share: the platform they draw on, a
// working folder of their own, settling posted events, and answering message boxes at once.
#pragma once

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace velmora_bench {

// Before the QApplication exists: offscreen, unless the caller chose a platform.
inline void prefer_offscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The main window makes a receipts directory in the working directory; this keeps it out of the
// build tree. False, having said why, when there is no such folder.
inline bool enter_work_dir(const QTemporaryDir& work) {
    if (!work.isValid() || chdir(work.path().toLocal8Bit().constData()) != 0) {
        std::cerr << "no temporary working directory\n";
        return false;
    }
    return true;
}

// Layout, expose and the first paint of a window arrive as posted events.
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Answers the message boxes a save opens, from inside their own modal loop: a zero-interval
// timer fires on the loop's first pass and presses OK, so the figure carries the cost of
// building and showing the box but no waiting on it.
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

}  // namespace velmora_bench
