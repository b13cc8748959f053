/*
 * Turns the server's layout messages into the tabs, menu entries and card settings that windows
 * read. parseClientConfigJson writes the id lists into a record, mostly without titles;
 * CClientConfig keeps the current record behind a mutex, and copyTo fills the missing titles from
 * the built-in layout on the way out. Ids and keys are compared without regard to case throughout.
 */
#include "ClientConfig.h"

#include <QJsonArray>
#include <QJsonValue>

#include "JsonRead.h"
#include "SettingsFile.h"
#include "Utility.h"

namespace {

bool sameWord(const UnicodeString& text, const char* word) {
    return toQString(text).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

CClientConfigItem makeItem(const wchar_t* id, const wchar_t* name) {
    CClientConfigItem item;
    item.id = id;
    item.name = name;
    item.enabled = true;
    return item;
}

}  // namespace

// The upper-cased key is taken before item is written, so id may refer to item.id itself, as it
// does in fillDefaultTitles and setItemsFlag.
bool CClientConfigList::find(const UnicodeString& id, CClientConfigItem& item) const {
    const UnicodeString key = toUpper(id);
    for (const CClientConfigItem& stored : m_items) {
        if (toUpper(stored.id) == key) {
            item = stored;
            return true;
        }
    }
    return false;
}

// A match is overwritten in place, so an item keeps the position of its first insertion; list
// order is display order.
void CClientConfigList::set(const CClientConfigItem& item) {
    const UnicodeString key = toUpper(item.id);
    for (CClientConfigItem& stored : m_items) {
        if (toUpper(stored.id) == key) {
            stored = item;
            return;
        }
    }
    m_items.push_back(item);
}

// The whole default item is copied, not just its name, so the id takes the default spelling too.
// An id the defaults lack stays nameless.
void CClientConfigList::fillDefaultTitles(const CClientConfigList& defaults) {
    for (CClientConfigItem& item : m_items) {
        if (item.name.empty())
            defaults.find(item.id, item);
    }
}

void CClientConfigList::setItemTitle(const UnicodeString& id, const UnicodeString& title) {
    CClientConfigItem item;
    if (!find(id, item))
        return;
    item.name = title;
    set(item);
}

void CClientConfigList::setItemsFlag(const UnicodeString& ids, bool flag) {
    const QStringList parts = toQString(ids).split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        CClientConfigItem item;
        item.id = toUnicode(part);
        item.enabled = true;
        // An id already listed brings its title along here. The flag is assigned afterwards
        // because find overwrites the whole item.
        find(item.id, item);
        item.enabled = flag;
        set(item);
    }
}

// Changes only what the "list" entries name: a missing "list" reads as an empty array and leaves
// tabs, menu, card and edit flag as the caller passed them.
void parseClientConfigJson(const QJsonObject& json, CClientConfigData& record) {
    record.md5 = jsonText(json.value(QStringLiteral("md5")));
    const QJsonArray list = json.value(QStringLiteral("list")).toArray();
    static const struct {
        const char* key;
        const wchar_t* id;
    } titleKeys[] = {
        {"AddBook_UpMenu_NewFriend_Title", L"NewFriend"},
        {"AddBook_UpMenu_CorpAddBook_Title", L"CorpAddBook"},
        {"AddBook_UpMenu_GroupList_Title", L"GroupList"},
        {"AddBook_UpMenu_FriendCorp_Title", L"FriendCorp"},
        {"AddBook_UpMenu_CorpGroup_Title", L"CorpGroup"},
    };
    for (const QJsonValue& element : list) {
        const QJsonObject entry = element.toObject();
        const UnicodeString type = jsonText(entry.value(QStringLiteral("type")));
        const UnicodeString key = jsonText(entry.value(QStringLiteral("key")));
        const UnicodeString value = jsonText(entry.value(QStringLiteral("value")));
        if (!sameWord(type, "text"))
            continue;
        if (sameWord(key, "HomeView_ActivateTabId")) {
            // Cleared first, so the server's list replaces the tabs and sets their order.
            // "AppCenter,Recent" leaves two enabled, nameless items, which copyTo later titles 应用
            // and 消息.
            record.homeTabs.clear();
            record.homeTabs.setItemsFlag(value, true);
        } else if (sameWord(key, "AddBook_UpMenu")) {
            record.addBookMenu.clear();
            record.addBookMenu.setItemsFlag(value, true);
        } else if (sameWord(key, "card")) {
            record.card.clear();
            // Listed rows get the flag false, since this key names what to hide.
            record.card.setItemsFlag(value, false);
        } else if (sameWord(key, "allowEditData")) {
            // Only the exact text "0" forbids editing; any other value allows it.
            record.allowEditData = value != L"0";
        } else {
            for (const auto& title : titleKeys) {
                if (sameWord(key, title.key)) {
                    // A title for an entry the menu does not hold at this point is dropped.
                    record.addBookMenu.setItemTitle(title.id, value);
                    break;
                }
            }
        }
    }
}

CClientConfigData CClientConfig::builtInLayout() {
    CClientConfigData data;
    data.homeTabs.set(makeItem(L"Recent", L"消息"));
    data.homeTabs.set(makeItem(L"AddressBook", L"通讯录"));
    data.homeTabs.set(makeItem(L"AppCenter", L"应用"));
    data.homeTabs.set(makeItem(L"CorpCircle", L"圈子"));
    data.addBookMenu.set(makeItem(L"NewFriend", L"新的好友"));
    data.addBookMenu.set(makeItem(L"CorpAddBook", L"通讯录"));
    data.addBookMenu.set(makeItem(L"GroupList", L"群组"));
    data.addBookMenu.set(makeItem(L"FriendCorp", L"友好企业"));
    data.addBookMenu.set(makeItem(L"CorpGroup", L"企业群"));
    data.allowEditData = true;
    return data;
}

// m_defaults is declared before m_current in the class and so is built first; m_current's copy
// depends on that order.
CClientConfig::CClientConfig() : m_defaults(builtInLayout()), m_current(m_defaults) {}

void CClientConfig::set(const CClientConfigData& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.assign(record);
}

// The lock covers only the copy. Titles are filled in the caller's record afterwards, reading
// m_defaults, which is const and needs no lock.
void CClientConfig::copyTo(CClientConfigData& out) const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        out.assign(m_current);
    }
    out.homeTabs.fillDefaultTitles(m_defaults.homeTabs);
    out.addBookMenu.fillDefaultTitles(m_defaults.addBookMenu);
}

void CClientConfig::load(const UnicodeString& path) {
    const QJsonObject json = readSettingsFile(path);
    if (json.isEmpty())
        return;
    // Starts from the defaults, not from the current layout: a file holding only a "card" entry
    // brings back the four built-in tabs.
    CClientConfigData record(m_defaults);
    parseClientConfigJson(json, record);
    set(record);
}

void CClientConfig::resetToDefaults() {
    // Taken here too: a "clientConfig" answer may be applied on the dispatcher
    // thread while the GUI thread logs out.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.assign(m_defaults);
}
