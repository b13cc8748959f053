// The main window's contact search: the typed key goes to the server, the
// answer is grouped under "联系人" and "群聊" on the page shown.
#include <QMap>

#include "UI/Core/BaseContentBox.h"
#include "MainWinRules.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "QiroMainWin.h"
#include "UI/Core/SearchResultItem.h"
#include "UI/Core/HeadWidgetManagerEx.h"

namespace {
CSearchResultItem searchHit(const CSession& entry, const char* params) {
    CSearchResultItem hit;
    hit.id = toQString(entry.id);
    hit.name = toQString(entry.name);
    CPhoto photo;
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->loadHead(hit.id, entry.belong == ConversationGroup ? 1 : 0, &photo);
        heads->maskedHead(photo.image, false);
    }
    hit.headImage = photo.image;
    hit.headPath = toQString(photo.path);
    hit.params = QString::fromLatin1(params);
    hit.texts << hit.id;
    return hit;
}
}  // namespace

void CQiroMainWin::onSearchKeyChanged(QString key) {
    const QString sent = searchKeyToSend(key);
    if (sent.isEmpty()) {
        return;
    }
    if (auto* page = qobject_cast<CBaseContentBox*>(currentContentBox())) {
        page->setSearchState(2);
    }
    orvel()->searchUser(toUnicode(sent));
}

void CQiroMainWin::showSearchResults(CDataList* results, const QString& key) {
    auto* page = qobject_cast<CBaseContentBox*>(currentContentBox());
    if (!page || !isSearchAnswerCurrent(page->searchKey(), key)) {
        return;
    }
    const QStringList titles = searchGroupTitles();
    QMap<QString, QList<CSearchResultItem>> groups;
    groups[titles.at(0)];
    groups[titles.at(1)];
    if (results) {
        const SearchHitGroups hits = groupSearchHits(*results);
        for (const CSession* user : hits.users) {
            groups[titles.at(0)].append(searchHit(*user, "user"));
        }
        for (const CSession* group : hits.groups) {
            groups[titles.at(1)].append(searchHit(*group, "group"));
        }
    }
    page->showSearchResults(groups, &titles);
}
