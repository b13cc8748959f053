/*
 * Loads pages of one conversation's stored messages and turns them into rows of the current list
 * view. A request to the store carries an anchor id and a direction; showMessages replaces the
 * view's rows with the answer, and takeAnchors keeps the ids at its two ends for the next page
 * turn. Anchors, end flags and the last date shown live in each view and are reached through
 * currentView(), so a method acts on whichever view is current at that moment. Search,
 * double-click and date jump fill the list through showMessages too.
 */
#include "MsgHistoryShowBox.h"

#include <QDateTime>
#include <QLocale>
#include <QSize>

#include "HistoryFileItem.h"
#include "HistoryImageItem.h"
#include "HistoryMsgItem.h"
#include "HistoryShowRules.h"
#include "HistoryTimeItem.h"
#include "HistoryView.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/chat/FaceManager.h"

namespace {

// Name of the dynamic property that holds the page size.
const char kEntries[] = "entries";

int contentType(const CMessage& message) {
    return message.attach ? message.attach->msgType : 0;
}

QString contentText(const CMessage& message) {
    return message.attach ? toQString(message.attach->text) : QString();
}

qint64 contentLength(const CMessage& message) {
    return message.attach ? qint64(message.attach->length) : 0;
}

// The thumbnail when it is on the disk whole, else the skin's placeholder.
// size: the thumbnail's, from the readiness check's walk (empty for the
// placeholder), so a message row need not walk the file again.
QString picturePath(const CMessage& message, QSize* size = nullptr) {
    const QString thumbnail = toQString(message.attachLocalPath(true));
    QSize walked;
    const bool ready = isDownloadReady(thumbnail, &walked);
    if (size) {
        *size = ready ? walked : QSize();
    }
    if (ready) {
        return thumbnail;
    }
    // Without a skin manager the placeholder comes from the pictures built into the program's
    // resources.
    CSkinManager* skin = CSkinManager::instance();
    const QString folder = skin ? skin->skinPath() : QStringLiteral("://Image");
    return folder + (contentType(message) == MsgTypePosition
                         ? QStringLiteral("/SessionView/defualt_map.png")
                         : QStringLiteral("/SessionView/defualt_img.png"));
}

QString timeText(qint64 ms, const QString& format) {
    return timeFromMs(ms).toString(format);
}

}  // namespace

CMsgHistoryShowBox::CMsgHistoryShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseMsgHistoryShowBox(parent, flags),
      CUIObservable(true),
      m_zone(QTimeZone::systemTimeZone()) {
    // pageSize() reads this property again for each request, so a new value takes effect with the
    // next page loaded.
    setProperty(kEntries, 20);
}

CMsgHistoryShowBox::~CMsgHistoryShowBox() = default;

// Notifications change nothing here, so a page on show stays as it was loaded. The name also hides
// QWidget::update() inside this class; a repaint has to be asked for with the base class named.
void CMsgHistoryShowBox::update(NOTIFY_TYPE, NOTIFY_STATUS, UnicodeString, UnicodeString,
                                CDataBase*) {}

// ---- conversation and paging ----

void CMsgHistoryShowBox::setSession(QString conversationId, int conversationType) {
    // Emptying the views comes first: a tab without rows is what makes onTabSelChanged load it, so
    // the other tabs fetch the new conversation when they are first opened. The conversation must
    // be set before selectTab, because a tab change can already load a page.
    reset();
    conversation.id = toUnicode(conversationId);
    conversation.belong = conversationType;
    selectTab(0);
    // 4 is none of the four page modes, so the newest page is loaded.
    goPage(4);
}

void CMsgHistoryShowBox::reset() {
    for (CHistoryView* view : {messageView(), fileView(), pictureView()}) {
        view->clearRows();
        view->setFirstRecord(QString());
        view->setLastRecord(QString());
        // Flags of another conversation would disable the buttons of a tab
        // that has not been loaded for this one yet.
        view->setIsFirstPage(false);
        view->setLastPage(false);
    }
    clearSearchText();
    // The loop changed only the flags kept in the views. These two calls also enable the paging
    // buttons again.
    setFirstPage(false);
    setLastPage(false);
    setDateText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

void CMsgHistoryShowBox::goPage(int mode) {
    showState(StateLoading);
    const HistoryPagePlan plan = historyPagePlan(mode);
    // In the plan a negative value leaves the flag as it is, 0 clears it and 1 sets it.
    if (plan.firstPage >= 0) {
        setFirstPage(plan.firstPage == 1);
    }
    if (plan.lastPage >= 0) {
        setLastPage(plan.lastPage == 1);
    }
    // Anchor 1 starts from the first message of the page on show, 2 from its last one; any other
    // value sends an empty id, which ties the request to no message.
    const QString anchor = plan.anchor == 1   ? firstRecord()
                           : plan.anchor == 2 ? lastRecord()
                                              : QString();
    CDataList list;
    orvel()->getHistoryPage(list, conversation.id, conversation.belong, toUnicode(anchor),
                            plan.older, pageSize(), typeFilter());
    showMessages(&list);
    if (list.elements.empty()) {
        showState(StateNoResult);
        // Nothing lies beyond this end, and showMessages has already emptied the view. Both
        // anchors are set to the id at the end that was reached, so turning back starts there.
        // With anchors 21 and 40 and nothing older, both become 21.
        if (plan.older) {
            setFirstPage(true);
            setLastRecord(firstRecord());
        } else {
            setLastPage(true);
            setFirstRecord(lastRecord());
        }
        return;
    }
    showState(StateList);
    if (CHistoryView* view = currentView()) {
        view->forceToEnd();
    }
    takeAnchors(&list);
}

void CMsgHistoryShowBox::takeAnchors(CDataList* list) {
    // front() and back() need at least one element. The double-click handler may pass an empty
    // list, and the anchors then stay as they were.
    if (list->elements.empty()) {
        return;
    }
    // The ids come from the list and not from the rows, so a message that was given no row still
    // counts as an end of the page.
    setFirstRecord(toQString(list->elements.front()->id));
    setLastRecord(toQString(list->elements.back()->id));
}

void CMsgHistoryShowBox::goLastPage() {
    goPage(0);
}

void CMsgHistoryShowBox::goNextPage() {
    goPage(1);
}

void CMsgHistoryShowBox::goPrePage() {
    goPage(2);
}

void CMsgHistoryShowBox::goFirstPage() {
    goPage(3);
}

void CMsgHistoryShowBox::onTabSelChanged(int, int newId) {
    CHistoryView* view = currentView();
    if (!view) {
        return;
    }
    // Only a tab without rows is loaded. One visited before keeps its rows, its anchors and its
    // place in the history.
    if (view->rows().isEmpty()) {
        goPage(4);
    }
    Q_UNUSED(newId);
    // The tabs share one set of paging buttons. Writing the view's own flags back through the
    // setters changes nothing in the view but brings the buttons in line with it.
    setFirstPage(view->isFirstPage());
    setLastPage(view->lastPage());
}

// ---- paging state of the current view ----

void CMsgHistoryShowBox::setFirstRecord(const QString& id) {
    // With no current view the setters drop the value, and the getters below answer with an empty
    // string, false or 0.
    if (CHistoryView* view = currentView()) {
        view->setFirstRecord(id);
    }
}

void CMsgHistoryShowBox::setLastRecord(const QString& id) {
    if (CHistoryView* view = currentView()) {
        view->setLastRecord(id);
    }
}

QString CMsgHistoryShowBox::firstRecord() const {
    CHistoryView* view = currentView();
    return view ? view->firstRecord() : QString();
}

QString CMsgHistoryShowBox::lastRecord() const {
    CHistoryView* view = currentView();
    return view ? view->lastRecord() : QString();
}

bool CMsgHistoryShowBox::isFirstPage() const {
    CHistoryView* view = currentView();
    return view && view->isFirstPage();
}

bool CMsgHistoryShowBox::isLastPage() const {
    CHistoryView* view = currentView();
    return view && view->lastPage();
}

void CMsgHistoryShowBox::setLastTime(qint64 ms) {
    if (CHistoryView* view = currentView()) {
        view->setLastTime(ms);
    }
}

qint64 CMsgHistoryShowBox::lastTime() const {
    CHistoryView* view = currentView();
    return view ? view->lastTime() : 0;
}

// Keeps the view's flag and the two buttons that lead to older messages in step. Setting the flag
// on the view directly, as reset() does, leaves the buttons alone.
void CMsgHistoryShowBox::setFirstPage(bool first) {
    CHistoryView* view = currentView();
    if (!view) {
        return;
    }
    view->setIsFirstPage(first);
    setFirstEnabled(!first);
    setPrevEnabled(!first);
}

void CMsgHistoryShowBox::setLastPage(bool last) {
    CHistoryView* view = currentView();
    if (!view) {
        return;
    }
    view->setLastPage(last);
    setNextEnabled(!last);
    setLastEnabled(!last);
}

int CMsgHistoryShowBox::pageSize() const {
    return property(kEntries).toInt();
}

// Decides both what the store is asked for and which kind of row showMessages builds. 0 stands for
// the mixed list, used for every view but the picture and file ones.
int CMsgHistoryShowBox::typeFilter() const {
    CHistoryView* view = currentView();
    if (view && view == pictureView()) {
        return MsgTypeImage;
    }
    if (view && view == fileView()) {
        return MsgTypeFile;
    }
    return 0;
}

// ---- rows ----

void CMsgHistoryShowBox::showMessages(CDataList* list) {
    CHistoryView* view = currentView();
    if (!view || !list) {
        return;
    }
    // The old rows go even when the new list is empty. Rows are filled with values read out of the
    // messages and are given no pointer to them, as the callers' lists end with the calling
    // method.
    view->clearRows();
    // Forgets the day the former page ended on. Otherwise a new page that begins on that same day
    // would start without a date row.
    view->setLastTime(0);
    const int filter = typeFilter();
    for (CDataBase* element : list->elements) {
        auto* message = dynamic_cast<CMessage*>(element);
        if (!message) {
            continue;
        }
        if (filter == MsgTypeImage) {
            addPictureRow(message);
        } else if (filter == MsgTypeFile) {
            addFileRow(message);
        } else {
            addMessageRow(message);
        }
    }
}

// Puts a date row before the first message of each day. Messages at 23:50 on 3 May, then 00:10 and
// 09:00 on 4 May, get one before the first and one before the second.
void CMsgHistoryShowBox::addDateRow(CMessage* message) {
    CHistoryView* view = currentView();
    if (!view || isSameDay(message->time, view->lastTime())) {
        return;
    }
    auto* row = new CHistoryTimeItem;
    row->setDateText(
        QLocale::system().toString(timeFromMs(message->time), QStringLiteral("yyyy-MM-dd dddd")));
    view->addRow(row);
    // Moved only when a date row is added, which is enough: later messages of that day are
    // compared with its first one.
    view->setLastTime(message->time);
}

void CMsgHistoryShowBox::addMessageRow(CMessage* message) {
    CHistoryView* view = currentView();
    if (!view) {
        return;
    }
    addDateRow(message);
    CHistoryMsgItem* row = nullptr;
    switch (contentType(*message)) {
        case MsgTypeText: {
            // A text row of the page before, when the list kept one.
            row = qobject_cast<CHistoryMsgItem*>(view->takeSpareRow(CHistoryItem::TextKind));
            if (!row) {
                row = new CHistoryMsgItem(CHistoryItem::TextKind);
            }
            // A reused row still holds its former message. The content set here and the time, name
            // and id set after the switch replace all of it, and a value newly added to text rows
            // must be set on this path too.
            QString html = contentText(*message);
            if (CFaceManager* faces = CFaceManager::instance()) {
                faces->textToHtml(html, 24, 24, true);
            } else {
                // The content is shown as HTML, so a message such as a<b has to be escaped or part
                // of it would be read as a tag.
                html = html.toHtmlEscaped();
            }
            const QString keyword = searchText();
            // The marks go in last because they are markup themselves: escaping after this step
            // would show them as plain text. Outside the search state nothing is marked, even with
            // a keyword still in the box.
            if (state() == StateSearch && !keyword.isEmpty()) {
                html = highlightKeyword(html, keyword);
            }
            row->setContent(html);
            break;
        }
        case MsgTypeImage:
        case MsgTypePosition:
            row = new CHistoryMsgItem(CHistoryItem::PictureKind);
            // For a position the attachment's text is the caption under the map picture; a plain
            // picture gets none.
            if (contentType(*message) == MsgTypePosition) {
                row->setCaption(contentText(*message));
            }
            {
                QSize walked;
                const QString path = picturePath(*message, &walked);
                row->setPicture(path, walked);
            }
            break;
        case MsgTypeFile:
            row = new CHistoryMsgItem(CHistoryItem::FileKind);
            // For a file message the attachment's text is the file name.
            row->setFileName(contentText(*message));
            row->setFileSize(fileSizeText(contentLength(*message)));
            break;
        default:
            return;
    }
    row->setTime(timeText(message->time, QStringLiteral("hh:mm:ss")));
    row->setName(toQString(message->sourceName));
    row->setItemId(toQString(message->id));
    view->addRow(row);
}

void CMsgHistoryShowBox::addFileRow(CMessage* message) {
    auto* row = new CHistoryFileItem;
    row->setFileName(contentText(*message));
    row->setSender(toQString(message->sourceName));
    row->setSize(fileSizeText(contentLength(*message)));
    row->setItemId(toQString(message->id));
    // Looks for the full file once, while the row is made. A download that ends later shows in
    // this mark only when the page is loaded again.
    row->setErrorVisible(!pathExists(toQString(message->attachLocalPath(false))));
    row->setTime(timeText(message->time, QStringLiteral("yyyy-MM-dd")));
    // This is the view showMessages has just cleared: the file filter applies only while the file
    // view is current. The same holds for pictures below.
    fileView()->addRow(row);
}

void CMsgHistoryShowBox::addPictureRow(CMessage* message) {
    auto* row = new CHistoryImageItem;
    row->setPicture(picturePath(*message));
    // Date rows are added for the mixed list only, so the caption has to carry the day as well as
    // the time.
    row->setCaption(timeText(message->time, QStringLiteral("yyyy-MM-dd hh:mm")));
    row->setItemId(toQString(message->id));
    pictureView()->addRow(row);
}

// Reads a message of the current conversation by its id. The content of out may be used only after
// a true result.
bool CMsgHistoryShowBox::loadMessage(CMessage* out, QString messageId) {
    if (!out) {
        return false;
    }
    return orvel()->getMessage(*out, conversation.id, toUnicode(messageId), conversation.belong);
}

// ---- search, hit context and date jump ----

void CMsgHistoryShowBox::onSearchBtnClicked() {
    const QString keyword = searchText();
    if (keyword.isEmpty()) {
        return;
    }
    // All hits arrive in one list, so there is nothing to page through and all four paging buttons
    // go off.
    setFirstPage(true);
    setLastPage(true);
    // Must come before showMessages, since addMessageRow marks the keyword only in this state.
    showState(StateSearch);
    CDataList list;
    orvel()->searchHistory(list, conversation.id, conversation.belong, toUnicode(keyword), 99999);
    showMessages(&list);
    if (list.elements.empty()) {
        showState(StateNoResult);
    } else {
        searchView()->forceToEnd();
    }
}

void CMsgHistoryShowBox::onSearchKeyChanged(QString text) {
    // Emptying the box ends the search. Other edits wait for the search button.
    if (text.isEmpty()) {
        showState(StateList);
    }
}

void CMsgHistoryShowBox::onItemDoubleClicked(QString id) {
    // Date rows are given no id, so a double-click on one ends here.
    if (id.isEmpty()) {
        return;
    }
    clearSearchText();
    if (state() == StateSearch) {
        showState(StateList);
    }
    // Messages may follow on both sides of the chosen one, so all four buttons are opened. If one
    // side turns out to be empty, goPage sets that flag when the user gets there.
    setFirstPage(false);
    setLastPage(false);
    CDataList list;
    orvel()->getHistoryMessages(list, conversation.id, conversation.belong, toUnicode(id),
                                pageSize());
    showMessages(&list);
    // Has to follow showMessages, which adds the row that is looked up here.
    messageView()->selectById(id);
    takeAnchors(&list);
}

void CMsgHistoryShowBox::onClickedDate(QDate date) {
    CBaseMsgHistoryShowBox::onClickedDate(date);
    clearSearchText();
    if (state() == StateSearch) {
        showState(StateList);
    }
    CDataList list;
    // The day is passed as its local midnight in m_zone. For 5 March 2024 at UTC+8 that is 16:00
    // UTC on 4 March, or 1709568000 in seconds.
    orvel()->getHistoryByDate(list, conversation.id, conversation.belong,
                              dayStartSeconds(date, m_zone), pageSize(), typeFilter());
    showMessages(&list);
    // No rows means nothing to page from, so all four buttons go off. The anchors are not touched
    // on this path.
    if (list.elements.empty()) {
        setFirstPage(true);
        setLastPage(true);
        showState(StateNoResult);
        return;
    }
    setFirstPage(false);
    setLastPage(false);
    showState(StateList);
    if (CHistoryView* view = currentView()) {
        view->forceToEnd();
    }
    takeAnchors(&list);
}
