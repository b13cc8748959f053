/*
 * Runs the @-member popup of one group. The attached input's signals start a member search, the
 * answer arrives in update, and fillMembers turns it into rows and shows the popup or hides it.
 * The input owns the @-mode: this class keeps no copy and reads the mode and key from the input's
 * properties at each decision. Until attachInput has been called the mode counts as off, so
 * results are not shown. The event filter steers the list with keys typed in the input and ends
 * the mode on a mouse press or hide of the watched objects.
 */
#include "SearchGroupMemberWin.h"

#include <QKeyEvent>

#include "GroupWindowRules.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"

namespace {

const int kRowHeight = 40;
const int kVisibleRows = 5;

}  // namespace

CSearchGroupMemberWin::CSearchGroupMemberWin(const QString& groupId, QWidget* parent,
                                             Qt::WindowFlags flags)
    : CBaseSearchGroupMemberWin(parent, flags), CUIObservable(true) {
    // The parent and the main window are watched because a press on either, or its hiding, has to
    // end the @-mode.
    if (parent) {
        parent->installEventFilter(this);
    }
    if (IWindowHub* hub = windowHub()) {
        m_mainWindow = hub->hubWindow();
        if (m_mainWindow && m_mainWindow != parent) {
            m_mainWindow->installEventFilter(this);
        }
    }
    // groupId() reads this property back; searches and the filtering of answers depend on it.
    setProperty("id", groupId);
    // Typing goes on in the chat input while the popup shows: it never takes
    // the focus or the activation, also on X11 window managers.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CSearchGroupMemberWin::~CSearchGroupMemberWin() = default;

void CSearchGroupMemberWin::attachInput(QTextEdit* input) {
    m_input = input;
    m_inputObject = input;
    if (!input) {
        return;
    }
    input->installEventFilter(this);
    connect(input, SIGNAL(atKeyChanged(QString)), this, SLOT(onAtKeyChanged(QString)));
    connect(input, SIGNAL(atKeyStatusChanged(bool)), this, SLOT(onAtKeyStatusChanged(bool)));
}

void CSearchGroupMemberWin::setFocusWidget(QWidget* widget) {
    m_focusWidget = widget;
}

bool CSearchGroupMemberWin::isAtKeyActive() const {
    if (!m_inputObject) {
        return false;
    }
    const QVariant position = m_inputObject->property("atKeyPos");
    // A missing property gives an invalid variant whose toInt() is 0, which would pass for an
    // active position without the validity test.
    return position.isValid() && position.toInt() >= 0;
}

QString CSearchGroupMemberWin::atKey() const {
    return m_inputObject ? m_inputObject->property("atKey").toString() : QString();
}

void CSearchGroupMemberWin::endAtMode() {
    // An editor on its way out (hidden by its own destructor) has lost the
    // method already; there is nothing left to end then.
    if (m_inputObject && m_inputObject->metaObject()->indexOfMethod("setAtKeyStatus(bool)") >= 0) {
        QMetaObject::invokeMethod(m_inputObject, "setAtKeyStatus", Q_ARG(bool, false));
    }
}

void CSearchGroupMemberWin::insertMember(const QString& name) {
    if (m_input) {
        QMetaObject::invokeMethod(m_input, "insertAtMember", Q_ARG(QString, name));
    }
}

void CSearchGroupMemberWin::onAtKeyStatusChanged(bool on) {
    if (on) {
        // Nothing has been typed after the "@" yet, so the first search goes out with an empty
        // key.
        orvel()->searchGroupMember(toUnicode(groupId()), UnicodeString());
    } else {
        setPopupVisible(false);
    }
}

void CSearchGroupMemberWin::onAtKeyChanged(QString key) {
    orvel()->searchGroupMember(toUnicode(groupId()), toUnicode(key));
}

void CSearchGroupMemberWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                                   UnicodeString text2, CDataBase* data) {
    // Answers for other groups arrive here too and are told apart by the group id in text1; text2
    // carries the key that was searched.
    if (type != NT_GROUP_MEMBER_SEARCH || toQString(text1) != groupId()) {
        return;
    }
    // A slower answer to an earlier key must not replace the list of the
    // key typed now.
    if (isAtKeyActive() && toQString(text2) != atKey()) {
        return;
    }
    if (status == NS_SUCCESS) {
        // The cast gives null for missing data or another type, and fillMembers then hides the
        // popup.
        fillMembers(dynamic_cast<CDataList*>(data));
    } else {
        setPopupVisible(false);
    }
}

void CSearchGroupMemberWin::fillMembers(CDataList* result) {
    CBaseListWidget* list = memberList();
    // Cleared before any test, so rows of an earlier search do not remain on any of the early
    // returns.
    list->clearAll();
    if (!result) {
        setPopupVisible(false);
        return;
    }
    // The mode may have ended while the search was running; a late answer must not open the popup
    // again.
    if (!isAtKeyActive()) {
        return;
    }
    if (result->elements.empty()) {
        setPopupVisible(false);
        return;
    }
    for (const CDataBase* member : result->elements) {
        auto* row = new CBaseListItemEx(1);
        const QString id = toQString(member->id);
        row->setId(id);
        row->setName(toQString(member->name));
        row->setHeadOf(id, 0);
        list->addRow(row);
    }
    list->scrollToBottom();
    // Three matches give 120 px, twelve are held at five rows or 200 px. The height has to be set
    // before showPopup, which places the popup by its size.
    setFixedHeight(qMin(int(result->elements.size()), kVisibleRows) * kRowHeight);
    showPopup();
}

void CSearchGroupMemberWin::showPopup() {
    // Undoes the disabling done by setPopupVisible(false).
    setEnabled(true);
    if (m_input) {
        const QRect cursor = m_input->cursorRect();
        // cursorRect is in viewport coordinates, so the mapping starts from the viewport and not
        // from the editor itself.
        const QPoint top = m_input->viewport()->mapToGlobal(cursor.topLeft());
        moveOnScreen(this, memberPopupPosition(top, cursor.height(), size(), availableAreaAt(top)),
                     top);
    }
    showWindow();
    // The input is focused last, so typing continues there when both widgets exist.
    if (m_focusWidget) {
        m_focusWidget->setFocus(Qt::OtherFocusReason);
        if (m_input) {
            m_input->setFocus(Qt::OtherFocusReason);
        }
    }
}

void CSearchGroupMemberWin::setPopupVisible(bool visible) {
    if (visible) {
        showPopup();
        return;
    }
    setEnabled(false);
    if (isVisible()) {
        close();
    }
}

bool CSearchGroupMemberWin::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    QObject* const input = m_inputObject.data();
    // The null tests matter: a cleared pointer must not match, and the parent may be absent.
    const bool watchedObject = (input && watched == input) || (watched && watched == parent()) ||
                               (m_mainWindow && watched == m_mainWindow);
    // The event is not consumed here; it goes on to the base class, so the click still has its
    // normal effect.
    if ((type == QEvent::MouseButtonPress || type == QEvent::Hide) && watchedObject) {
        if (input && isAtKeyActive()) {
            endAtMode();
        }
    } else if (type == QEvent::KeyPress && input && watched == input && isAtKeyActive() &&
               isVisible()) {
        // The keys act on the list only while it shows; otherwise they move
        // the text cursor or reach the chat window as usual.
        CBaseListWidget* list = memberList();
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
                // Returning true keeps the arrow key from the editor, whose text cursor would
                // otherwise move as well.
                list->selectPrevious(list->currentRowItem());
                return true;
            case Qt::Key_Down:
                list->selectNext(list->currentRowItem());
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // With no current row the key is not consumed and reaches the editor as an
                // ordinary Return.
                if (CBaseListItemEx* row = list->currentRowItem()) {
                    insertMember(row->name());
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return CBaseSearchGroupMemberWin::eventFilter(watched, event);
}

void CSearchGroupMemberWin::onClickItem(CBaseListItemEx* row) {
    if (row && m_input) {
        insertMember(row->name());
    }
}
