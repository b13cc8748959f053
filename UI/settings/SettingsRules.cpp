/*
 * Holds decisions of the settings windows as free functions without widgets or shared state: the
 * text for a pressed key combination, the department to show, the markup of a version description
 * and the start folder of a dialog.
 */
#include "SettingsRules.h"

#include <QDir>
#include <QFileInfo>

#include "Orvel/data/User.h"

namespace {
const int kCtrl = Qt::ControlModifier;
const int kShift = Qt::ShiftModifier;
const int kAlt = Qt::AltModifier;

bool isLetter(int key) {
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}
}  // namespace

HotKeyCapture captureHotKeyPress(int key, int modifiers) {
    HotKeyCapture result;
    // Qt's codes for A to Z equal the character codes, so the cast gives the capital letter
    // whether or not Shift is held.
    const QString letter = isLetter(key) ? QString(QChar(key)) : QString();
    // Later rules overwrite earlier ones: Ctrl+Shift+A passes "Ctrl + A" and
    // ends with "Ctrl + Shift + A".
    const auto show = [&result](const QString& text) {
        result.matched = true;
        result.text = text;
    };
    if (key == Qt::Key_Control) {
        show(QStringLiteral("Ctrl +"));
    }
    // This tests one bit, while the letter rules below compare the whole set. With Ctrl, Alt and
    // Meta held, A therefore ends as "Ctrl + A", because the set is not exactly Ctrl and Alt.
    if ((modifiers & kCtrl) && isLetter(key)) {
        show(QStringLiteral("Ctrl + %1").arg(letter));
    }
    if (key == Qt::Key_Alt && (modifiers & kCtrl)) {
        show(QStringLiteral("Ctrl + Alt +"));
    }
    if (modifiers == (kCtrl | kAlt) && isLetter(key)) {
        show(QStringLiteral("Ctrl + Alt + %1").arg(letter));
    }
    if (key == Qt::Key_Shift && (modifiers & kCtrl)) {
        show(QStringLiteral("Ctrl + Shift +"));
    }
    if (modifiers == (kCtrl | kShift) && isLetter(key)) {
        show(QStringLiteral("Ctrl + Shift + %1").arg(letter));
    }
    // Applies to any key, so F5 with all three held gives "Ctrl + Shift + Alt +"; a letter is then
    // completed by the next rule.
    if (modifiers == (kCtrl | kShift | kAlt)) {
        show(QStringLiteral("Ctrl + Shift + Alt +"));
    }
    if (modifiers == (kCtrl | kShift | kAlt) && isLetter(key)) {
        show(QStringLiteral("Ctrl + Shift + Alt + %1").arg(letter));
    }
    return result;
}

QString settingsDepartmentText(const CUser& user) {
    if (user.entrances.empty() || user.positions.empty()) {
        return QString();
    }
    const CPosition& post = user.positions.front();
    // Only the first post counts, and only if it belongs to the first company; a matching post
    // further down the list is not looked for.
    if (post.corpId != user.entrances.front().id) {
        return QString();
    }
    return toQString(post.departmentName);
}

QString newVersionDescriptionHtml(const QString& description) {
    QString html =
        QStringLiteral("<p style='line-height:24px;'>") + description + QStringLiteral("</p>");
    // The pair must go first: "a\r\nb" gives one break here, but would give two if the single
    // characters were replaced before it.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString saveFolderDialogStart(const QString& fileSavePath) {
    // A saved path that was deleted or names a file falls back to the home folder.
    if (!fileSavePath.isEmpty() && QFileInfo(fileSavePath).isDir()) {
        return fileSavePath;
    }
    return QDir::homePath();
}
