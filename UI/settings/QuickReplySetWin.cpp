/*
 * Loads the stored phrases into a text editor and writes them back as a list of lines. Adding,
 * deleting and revising store at once, through saveReplies(), and leave the window open; saving
 * checks for content first and then closes.
 */
#include "QuickReplySetWin.h"

#include <QTextEdit>

#include "Orvel/Orvel.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/MessageHtml.h"

QStringList quickReplyLines(const QString& text) {
    QStringList phrases;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::KeepEmptyParts)) {
        // White space is removed only for this test. Text "a", " ", "b" on three lines gives "a"
        // and "b", and a line " a" keeps its leading space.
        if (!removeWhitespace(line).isEmpty()) {
            phrases.append(line);
        }
    }
    return phrases;
}

CQuickReplySetWin::CQuickReplySetWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseQuickReplySetWin(parent, flags) {
    // The stored list cannot carry "|": it separates phrases on the wire and
    // in the file, so a line with "|" is stored as several phrases.
    textEdit()->setToolTip(tr("每行一条快捷回复；“|”会把一行分成多条。"));
    QStringList phrases = orvel()->getQuickReplies();
    phrases.removeAll(QString());
    setText(phrases.join(QLatin1Char('\r')));
}

void CQuickReplySetWin::saveReplies() {
    orvel()->setQuickReplies(quickReplyLines(text()));
}

void CQuickReplySetWin::onBtnAdd() {
    // The base slot runs first, so the text stored is what it leaves in the editor.
    CBaseQuickReplySetWin::onBtnAdd();
    saveReplies();
}

void CQuickReplySetWin::onBtnDel() {
    CBaseQuickReplySetWin::onBtnDel();
    saveReplies();
}

void CQuickReplySetWin::onBtnRev() {
    CBaseQuickReplySetWin::onBtnRev();
    saveReplies();
}

void CQuickReplySetWin::onBtnSave() {
    // This check belongs to the save button; the other slots can store an empty list.
    if (removeWhitespace(text()).isEmpty()) {
        CMessageBox::showMessage(tr("提示"), tr("内容不能为空！"), this, true, false, true);
        return;
    }
    saveReplies();
    close();
}

void CQuickReplySetWin::onBtnCancel() {
    close();
}
