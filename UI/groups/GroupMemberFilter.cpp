#include "GroupMemberFilter.h"

#include "UI/pinyin/MemberPinyin.h"

const CGroupMemberFilter::Keys& CGroupMemberFilter::keysOf(const QString& name) {
    auto it = m_keys.find(name);
    if (it == m_keys.end()) {
        Keys keys;
        keys.lower = name.toLower();
        keys.initials = memberInitials(keys.lower).toLower();
        keys.full = memberFullPinyin(keys.lower).toLower();
        it = m_keys.insert(name, keys);
    }
    return *it;
}

void CGroupMemberFilter::remember(const QString& name) {
    keysOf(name);
}

bool CGroupMemberFilter::matches(const QString& name, const QString& lowerKey) {
    if (lowerKey.isEmpty()) {
        return true;
    }
    const Keys& keys = keysOf(name);
    return keys.lower.contains(lowerKey) || keys.initials.contains(lowerKey) ||
           keys.full.contains(lowerKey);
}
