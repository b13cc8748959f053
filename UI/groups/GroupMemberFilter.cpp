/*
 * Decides whether a member's name matches a typed key, working out three lower-case search texts
 * per name on first use and reading them from the hash afterwards.
 */
#include "GroupMemberFilter.h"

#include "UI/pinyin/Pinyin.h"

const CGroupMemberFilter::Keys& CGroupMemberFilter::keysOf(const QString& name) {
    auto it = m_keys.find(name);
    if (it == m_keys.end()) {
        Keys keys;
        keys.lower = name.toLower();
        // Initials from each character's syllable, so that less common
        // characters (楠, 薇, 昊) have one too.
        keys.initials = pinyinInitials(keys.lower, -1, -1).toLower();
        keys.full = fullPinyin(keys.lower, -1, -1).toLower();
        it = m_keys.insert(name, keys);
    }
    // The reference points into the hash, so a later insert may invalidate it; the callers here
    // use it at once or drop it.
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
