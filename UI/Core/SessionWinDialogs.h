#pragma once
// The file dialogs of the windows (chat, picture viewer, screenshot editor,
// settings) behind one seam, so tests can answer them without a modal loop.
// Without a seam they are the toolkit's dialogs.
#include <QStringList>
#include <functional>

class QWidget;

namespace SessionWinDialogs {

// caption, suggested path, filter -> the chosen path ("" when cancelled).
using SaveAnswer = std::function<QString(const QString&, const QString&, const QString&)>;
// caption, folder -> the chosen files (empty when cancelled).
using OpenAnswer = std::function<QStringList(const QString&, const QString&)>;

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter);
QStringList openFileNames(QWidget* parent, const QString& caption, const QString& folder);
// One existing file through the filter; "" when cancelled. Tests answer it
// with the open answer, whose first file is taken.
QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);

// Tests only; an empty function brings back the toolkit's dialogs.
void setSaveAnswer(SaveAnswer answer);
void setOpenAnswer(OpenAnswer answer);

}  // namespace SessionWinDialogs
