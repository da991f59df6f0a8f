#include "tests/qt/QtTestSupport.h"

#include "platform/qt/QtDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QString>
#include <gtest/gtest.h>

namespace qttest {

void ensureApplication() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tests_qt";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void saveScreenshot(QDialog& dialog, const char* fileName) {
    QString folder = QStringLiteral(QUOR_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog.grab().save(folder + "/" + fileName));
}

QtDialogs::QtDialogs() {
    ensureApplication();
    auto owned = std::make_unique<platform::qt::QtDialogBackend>();
    backend_ = owned.get();
    previous_ = platform::dialog::installDialogBackend(std::move(owned));
}

QtDialogs::~QtDialogs() {
    platform::dialog::installDialogBackend(std::move(previous_));
}

} // namespace qttest
