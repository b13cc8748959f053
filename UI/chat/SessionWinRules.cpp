/*
 * Turns editor content into messages or a draft, and decides keys, tool tips and menu entries from
 * plain arguments. Both editorSendPlan and draftFromEditorHtml first split the HTML into text,
 * face and picture elements through the face manager. The functions keep no state, so they can be
 * called in any order.
 */
#include "SessionWinRules.h"

#include <QCoreApplication>
#include <QUrl>

#include "FaceManager.h"
#include "MsgElement.h"
#include "UI/Core/HotKeyText.h"
#include "UI/Core/MessageHtml.h"

namespace {

// Free functions have no translation context of their own; the window's context is named so its
// translations apply.
QString tr(const char* text) {
    return QCoreApplication::translate("CSessionWin", text);
}

bool isBlank(const QString& text) {
    return removeWhitespace(text).isEmpty();
}

CMsgElementList elementsOf(const QString& html) {
    CMsgElementList elements;
    // Without a face manager the list stays empty: editorSendPlan then falls back to the plain
    // text, and the draft comes out empty.
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->htmlToElements(html, elements);
    }
    return elements;
}

}  // namespace

// Text and face keys are gathered until a picture ends the run. "a", a face, a picture and a blank
// make two messages: the "a" with the face's key, then the picture. The list is taken by value
// because trimming changes it.
QList<OutgoingMessage> elementSendPlan(CMsgElementList elements) {
    QList<OutgoingMessage> plan;
    elements.trimLeadingNewlines();
    QString collected;
    for (const CMsgElement& element : elements) {
        if (element.isImage()) {
            if (!isBlank(collected)) {
                plan.append({2, collected});
            }
            // Cleared even when it was blank and not sent, so white space between two pictures
            // does not leak into the next text.
            collected.clear();
            plan.append({3, element.imagePath()});
        } else if (element.isFace()) {
            collected += element.face().key;
        } else {
            collected += element.text();
        }
    }
    if (!isBlank(collected)) {
        plan.append({2, collected});
    }
    return plan;
}

QList<OutgoingMessage> editorSendPlan(const QString& html, const QString& plainText) {
    const CMsgElementList elements = elementsOf(html);
    if (elements.hasFace() || elements.hasImage()) {
        return elementSendPlan(elements);
    }
    QString text = plainText;
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (isBlank(text)) {
        return {};
    }
    return {{2, text}};
}

QString draftFromEditorHtml(const QString& html) {
    CMsgElementList elements = elementsOf(html);
    elements.trimLeadingNewlines();
    QString text;
    for (const CMsgElement& element : elements) {
        if (element.isImage()) {
            text += tr("[图片]");
        } else if (element.isFace()) {
            text += element.face().key;
        } else {
            text += element.text();
        }
    }
    text = removeWhitespace(text);
    if (text.isEmpty()) {
        return QString();
    }
    // What the user typed is text, not markup: escaped here, then only the
    // face keys become pictures.
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->textToHtml(text, 16, 16, true);
    } else {
        text = text.toHtmlEscaped();
    }
    return QStringLiteral("<span style=\"color:#ffdd2b2b\">") + tr("[草稿]") +
           QStringLiteral("</span>") + text;
}

SendKeyAction sendKeyAction(int key, Qt::KeyboardModifiers modifiers, bool enterSends,
                            bool pickerVisible) {
    if (pickerVisible) {
        return SendKeyAction::NotConsumed;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const bool withoutCtrl = !(modifiers & Qt::ControlModifier);
        // With enterSends true, plain Enter compares true with true and sends, while Ctrl+Enter
        // compares false with true and breaks the line. With false the two swap.
        return withoutCtrl == enterSends ? SendKeyAction::Send : SendKeyAction::InsertLineBreak;
    }
    if (key == Qt::Key_S && (modifiers & Qt::AltModifier)) {
        return SendKeyAction::Send;
    }
    return SendKeyAction::NotConsumed;
}

QString sendButtonToolTip(bool enterSends) {
    const QString enter = QStringLiteral("Enter");
    const QString ctrlEnter = QStringLiteral("Ctrl+Enter");
    return tr("按%1键发送消息，按%2键换行")
        .arg(enterSends ? enter : ctrlEnter, enterSends ? ctrlEnter : enter);
}

QString catchScreenToolTip(int key, int modifiers) {
    return tr("截图") + QLatin1Char(' ') + hotKeyText(key, modifiers);
}

int seeMoreStateAfterPage(int count) {
    return count <= 9 ? 1 : 0;
}

QList<int> messageMenuEntries(int kind, int contentType, bool fullFileExists, bool own) {
    // Starts from all entries and strikes out what does not fit, which keeps their order. Another
    // user's text row (kind 2) ends with copy, delete and forward.
    QList<int> shown{MenuCopy, MenuSave, MenuDelete, MenuForward, MenuWithdraw, MenuOpenFolder};
    switch (kind) {
        case 4:
            shown.removeAll(MenuCopy);
            break;
        case 5:
            shown.removeAll(MenuOpenFolder);
            if (contentType == 5) {
                shown.removeAll(MenuCopy);
                shown.removeAll(MenuSave);
            } else if (contentType != 0 && !fullFileExists) {
                shown.removeAll(MenuSave);
            }
            break;
        case 2:
            shown.removeAll(MenuSave);
            shown.removeAll(MenuOpenFolder);
            break;
        default:
            break;
    }
    if (!own) {
        shown.removeAll(MenuWithdraw);
    }
    return shown;
}
