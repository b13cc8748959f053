#pragma once
// The server-driven layout of the client: which main-window tabs and which
// address-book menu entries show, in which order and under which titles, which
// profile-card rows are hidden, and whether the user may edit their own data.
// The last layout the server sent is cached in "sc.db" in the data root.
#include <QJsonObject>
#include <mutex>
#include <vector>

#include "UnicodeString.h"

class CClientConfigItem {
public:
    UnicodeString id;
    // The title to show; empty stands for the default title of the id.
    UnicodeString name;
    bool enabled = true;
};

// Ordered items; ids name the same item when they match after upper-casing.
class CClientConfigList {
public:
    // Copies the first item with the id into item; false (item untouched) when
    // there is none.
    bool find(const UnicodeString& id, CClientConfigItem& item) const;
    // Overwrites the first item with the same id, or appends a copy.
    void set(const CClientConfigItem& item);
    void clear() { m_items.clear(); }
    void assign(const CClientConfigList& other) { m_items = other.m_items; }

    // The item of the id gets the title when the list holds it; otherwise nothing.
    void setItemTitle(const UnicodeString& id, const UnicodeString& title);
    // Every ","-separated part (empty parts kept) becomes or updates the item of
    // that id with the flag, in text order.
    void setItemsFlag(const UnicodeString& ids, bool flag);
    // Items without a name take the item of their id from the defaults (id as
    // written there, name and flag), when the defaults hold one.
    void fillDefaultTitles(const CClientConfigList& defaults);

    int size() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const CClientConfigItem& at(int index) const { return m_items.at(size_t(index)); }
    std::vector<CClientConfigItem>::const_iterator begin() const { return m_items.begin(); }
    std::vector<CClientConfigItem>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<CClientConfigItem> m_items;
};

class CClientConfigData {
public:
    void assign(const CClientConfigData& other) { *this = other; }

    UnicodeString md5;
    CClientConfigList homeTabs;     // "HomeView_ActivateTabId"
    CClientConfigList addBookMenu;  // "AddBook_UpMenu" and the five title keys
    CClientConfigList card;         // "card": rows that are hidden
    bool allowEditData = true;      // "allowEditData"
};

// Applies a configuration object (the "data" of a "clientConfig" answer, or the
// content of "sc.db") to the record.
void parseClientConfigJson(const QJsonObject& json, CClientConfigData& record);

// The guarded store; readers take copies.
class CClientConfig {
public:
    CClientConfig();
    ~CClientConfig() = default;

    CClientConfig(const CClientConfig&) = delete;
    CClientConfig& operator=(const CClientConfig&) = delete;

    // current := record.
    void set(const CClientConfigData& record);
    // A copy of current in which items of homeTabs and addBookMenu without a
    // name take the default item of their id. The one way windows read it.
    void copyTo(CClientConfigData& out) const;
    // Applies the cached file over the defaults; a missing, empty or unparsable
    // file changes nothing (an unparsable one is kept beside, readSettingsFile).
    void load(const UnicodeString& path);
    // current := the built-in layout.
    void resetToDefaults();

    // The built-in layout; never changes.
    const CClientConfigData& defaults() const { return m_defaults; }

private:
    static CClientConfigData builtInLayout();

    const CClientConfigData m_defaults;
    mutable std::mutex m_mutex;
    CClientConfigData m_current;
};
