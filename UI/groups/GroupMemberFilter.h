#pragma once
// The member filter of the group settings list: a name matches a key (already
// in lower case) when the lower-case name, its initials or its full pinyin
// holds the key. Each name's pinyin is worked out once and kept, so typing in
// the search bar does not convert every name again.
#include <QHash>
#include <QString>

class CGroupMemberFilter {
public:
    // Works out and keeps the name's search texts (done while filling a list).
    void remember(const QString& name);
    // An empty key matches every name.
    bool matches(const QString& name, const QString& lowerKey);
    int rememberedCount() const { return m_keys.size(); }

private:
    struct Keys {
        QString lower;
        QString initials;
        QString full;
    };
    const Keys& keysOf(const QString& name);

    QHash<QString, Keys> m_keys;
};
