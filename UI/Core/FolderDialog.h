#pragma once
// The system's folder dialog behind a seam, so tests can answer it without a
// modal loop. Without an answer set it is the toolkit's dialog (folders only,
// symbolic links not resolved).
#include <QString>
#include <functional>

class QWidget;

namespace FolderDialog {

// caption, start folder -> the chosen folder ("" when cancelled).
using Answer = std::function<QString(const QString&, const QString&)>;

QString existingDirectory(QWidget* parent, const QString& caption, const QString& start);

// Tests only; an empty function brings back the toolkit's dialog.
void setAnswer(Answer answer);

}  // namespace FolderDialog
