/*
 * Copies and searches a chat group that holds its head and member lists by value. copyFrom empties
 * both lists through clear, takes the base fields, then the group's own fields and a copy of each
 * member; a source that is no group leaves the own fields as they were. The role lookup and the
 * search walk the members, not the heads.
 */
#include "Group.h"

#include <QString>

#include "UI/pinyin/MemberPinyin.h"

namespace {
const bool registered = registerRecordType<CGroup>(DataType::Group);
}  // namespace

CGroup::CGroup() {
    typeCode = DataType::Group;
}

void CGroup::copyFrom(const CBasicData& source) {
    // Copying onto itself would lose both lists in the clear below.
    if (&source == this)
        return;
    clear();
    CDataBase::copyFrom(source);
    const auto* other = dynamic_cast<const CGroup*>(&source);
    if (!other)
        return;
    ownerId = other->ownerId;
    intro = other->intro;
    disturb = other->disturb;
    top = other->top;
    topTime = other->topTime;
    showName = other->showName;
    joinTime = other->joinTime;
    createTime = other->createTime;
    system = other->system;
    fixed = other->fixed;
    count = other->count;
    md5 = other->md5;
    headMd5 = other->headMd5;
    memberMd5 = other->memberMd5;
    sort = other->sort;
    for (const CGroupMember& head : other->heads) {
        heads.emplace_back();
        heads.back().copyFrom(head);
    }
    for (const CGroupMember& member : other->members) {
        members.emplace_back();
        members.back().copyFrom(member);
    }
}

void CGroup::clear() {
    heads.clear();
    members.clear();
}

int CGroup::memberRole(const UnicodeString& userId) const {
    for (const CGroupMember& member : members) {
        if (member.id == userId)
            return member.role;
    }
    // Also the role of an ordinary member, so 0 does not prove absence.
    return 0;
}

bool CGroup::searchMembers(const UnicodeString& key, int max,
                           std::vector<CGroupMember>& out) const {
    const QString needle = toQString(key).toLower();
    // Counts this call's additions only: with 3 entries already in out and max 2, out ends with at
    // most 5.
    int count = 0;
    for (const CGroupMember& member : members) {
        if (count >= max)
            break;
        if (!needle.isEmpty() && !memberSearchText(toQString(member.name)).contains(needle))
            continue;
        out.emplace_back();
        out.back().copyFrom(member);
        ++count;
    }
    return !out.empty();
}
