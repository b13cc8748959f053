/*
 * Asks for a folder through g_answer when one is set, otherwise through Qt's dialog; the answer is
 * process-wide and stays until setAnswer replaces it.
 */
#include "FolderDialog.h"

#include <QFileDialog>

namespace FolderDialog {
namespace {
Answer g_answer;
}  // namespace

QString existingDirectory(QWidget* parent, const QString& caption, const QString& start) {
    if (g_answer) {
        return g_answer(caption, start);
    }
    return QFileDialog::getExistingDirectory(
        parent, caption, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void setAnswer(Answer answer) {
    g_answer = std::move(answer);
}

}  // namespace FolderDialog
