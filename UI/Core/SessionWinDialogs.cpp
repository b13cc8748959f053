/*
 * Routes each file question either to an installed answer function or to a Qt dialog. The two
 * answers are global to the process and stay in force until replaced; an empty std::function tests
 * false, which selects the dialog.
 */
#include "SessionWinDialogs.h"

#include <QFileDialog>

namespace SessionWinDialogs {
namespace {
SaveAnswer g_saveAnswer;
OpenAnswer g_openAnswer;
}  // namespace

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter) {
    if (g_saveAnswer) {
        return g_saveAnswer(caption, suggested, filter);
    }
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QStringList openFileNames(QWidget* parent, const QString& caption, const QString& folder) {
    if (g_openAnswer) {
        return g_openAnswer(caption, folder);
    }
    QFileDialog dialog(parent, caption, folder);
    // Allows several files to be chosen, each of which must exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) {
    if (g_openAnswer) {
        // The answer function gets neither parent nor filter, so it has to return a suitable file
        // by itself. The emptiness test must come before first(), which is not allowed on an empty
        // list.
        const QStringList files = g_openAnswer(caption, folder);
        return files.isEmpty() ? QString() : files.first();
    }
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

void setSaveAnswer(SaveAnswer answer) {
    g_saveAnswer = std::move(answer);
}

void setOpenAnswer(OpenAnswer answer) {
    g_openAnswer = std::move(answer);
}

}  // namespace SessionWinDialogs
