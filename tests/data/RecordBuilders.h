#pragma once
// Small records for the data tests, filled only where the tests look.
#include <QString>

#include "Orvel/core/UnicodeString.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/User.h"

inline CGroupMember member(const QString& id, const QString& name, int role = 0) {
    CGroupMember m;
    m.id = toUnicode(id);
    m.name = toUnicode(name);
    m.role = role;
    return m;
}

inline CGroup group(const QString& id, const QString& name, bool fixed = true) {
    CGroup g;
    g.id = toUnicode(id);
    g.name = toUnicode(name);
    g.fixed = fixed;
    return g;
}

// Without a name the user is called "Name " + id.
inline CUser user(const QString& id, const QString& name = QString()) {
    CUser u;
    u.id = toUnicode(id);
    u.name = toUnicode(name.isEmpty() ? "Name " + id : name);
    return u;
}
