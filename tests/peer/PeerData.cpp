/*
 * Holds the organisation the test server plays: company, departments, users, accounts, friends and
 * groups, read from one JSON file. load() checks the file and builds the lookup tables, and the
 * other methods answer from those or change users, friends and groups in memory. m_mutex guards
 * the tables, and methods whose name ends in Locked expect the caller to hold it. The user,
 * department, group and list objects meant for a client are put together on each call, with an md5
 * of their content made at the same time.
 */
#include "PeerData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

namespace {

// Sort keys of departments: "sn" holds a decimal number as text.
int snOf(const QJsonObject& department) {
    // A missing "sn", one that is no decimal text, and a JSON number all count as 0. Comparing as
    // numbers puts "2" before "10", which text order would not.
    bool ok = false;
    const int sn = department.value(QStringLiteral("sn")).toString().toInt(&ok);
    return ok ? sn : 0;
}

// Organisation trees in the data file are shallow; the bound only stops a
// parent cycle in a broken file from recursing for ever.
constexpr int kMaxDepartmentDepth = 64;

}  // namespace

QString CPeerData::md5Of(const QJsonValue& value) {
    // QJsonObject keeps its keys sorted, so equal content gives equal bytes and the same md5
    // whatever order the members were inserted in. A QJsonDocument can hold only an object or an
    // array, so a plain value is wrapped in an array of one.
    QByteArray bytes;
    if (value.isObject()) {
        bytes = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else if (value.isArray()) {
        bytes = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else {
        bytes = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Everything is built in local variables and taken over at the end under one lock. A file that
// fails a check thus leaves the old data as it was, and the mutex is not held while reading and
// parsing.
bool CPeerData::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    // The file is UTF-8; QJsonDocument reads bytes as UTF-8 whatever the locale.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonObject company = root.value(QStringLiteral("company")).toObject();
    const QString corpId = company.value(QStringLiteral("corpId")).toString();
    if (corpId.isEmpty()) {
        *error = QStringLiteral("%1 has no company.corpId").arg(path);
        return false;
    }

    QHash<QString, Department> departments;
    QStringList departmentOrder;
    for (const QJsonValue& v : root.value(QStringLiteral("departments")).toArray()) {
        const QJsonObject d = v.toObject();
        const QString id = d.value(QStringLiteral("departmentId")).toString();
        // Ids are the keys of the table, so a repeated one would overwrite the first department.
        // An entry that is not an object has no id and fails here as well.
        if (id.isEmpty() || departments.contains(id)) {
            *error = QStringLiteral("%1: empty or repeated departmentId").arg(path);
            return false;
        }
        departments[id].json = d;
        departmentOrder.append(id);
    }
    if (!departments.contains(corpId)) {
        *error = QStringLiteral("%1: no top department with the company's id").arg(path);
        return false;
    }
    // Sorting the ids before linking is what puts each childIds list in "sn" order. The sort is
    // stable, so equal numbers keep the file's order.
    QStringList ordered = departmentOrder;
    std::stable_sort(ordered.begin(), ordered.end(), [&](const QString& a, const QString& b) {
        return snOf(departments[a].json) < snOf(departments[b].json);
    });
    for (const QString& id : ordered) {
        const QString parent = departments[id].json.value(QStringLiteral("parentId")).toString();
        // An unknown parent is no error: the department stays in the table but appears under no
        // other.
        if (!parent.isEmpty() && departments.contains(parent)) {
            departments[parent].childIds.append(id);
        }
    }

    QHash<QString, QJsonObject> users;
    QStringList userOrder;
    for (const QJsonValue& v : root.value(QStringLiteral("users")).toArray()) {
        const QJsonObject u = v.toObject();
        const QString id = u.value(QStringLiteral("userId")).toString();
        if (id.isEmpty() || users.contains(id)) {
            *error = QStringLiteral("%1: empty or repeated userId").arg(path);
            return false;
        }
        users.insert(id, u);
        userOrder.append(id);
        // The id is new, so only this user's own posts can name a department twice.
        QSet<QString> postDepartments;
        for (const QJsonValue& p : u.value(QStringLiteral("posts")).toArray()) {
            const QString dep = p.toObject().value(QStringLiteral("departmentId")).toString();
            // A post in an unknown department is skipped here, though userJsonLocked still lists
            // it with an empty name.
            if (departments.contains(dep) && !postDepartments.contains(dep)) {
                postDepartments.insert(dep);
                departments[dep].userIds.append(id);
            }
        }
    }

    QList<QJsonObject> accounts;
    for (const QJsonValue& v : root.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject a = v.toObject();
        if (!users.contains(a.value(QStringLiteral("userId")).toString())) {
            *error = QStringLiteral("%1: an account names an unknown user").arg(path);
            return false;
        }
        accounts.append(a);
    }

    QHash<QString, QStringList> friends;
    for (const QJsonValue& v : root.value(QStringLiteral("friends")).toArray()) {
        const QJsonArray pair = v.toArray();
        const QString a = pair.at(0).toString();
        const QString b = pair.at(1).toString();
        // A pair with fewer than two entries gives "" here, which is no user's id, so it is
        // skipped like an unknown one.
        if (!users.contains(a) || !users.contains(b) || a == b) {
            continue;
        }
        // Each pair is stored both ways, and once only: with a-b and b-a in the file, both lists
        // still have one entry for it.
        if (!friends[a].contains(b)) {
            friends[a].append(b);
        }
        if (!friends[b].contains(a)) {
            friends[b].append(a);
        }
    }

    QList<QJsonObject> groups;
    for (const QJsonValue& v : root.value(QStringLiteral("groups")).toArray()) {
        groups.append(v.toObject());
    }

    QMutexLocker lock(&m_mutex);
    m_raw = root;
    m_company = company;
    m_departments = departments;
    m_departmentOrder = departmentOrder;
    m_users = users;
    m_userOrder = userOrder;
    m_accounts = accounts;
    m_friends = friends;
    m_groups = groups;
    m_messages = root.value(QStringLiteral("messages")).toArray();
    m_clientConfig = root.value(QStringLiteral("clientConfig")).toObject();
    return true;
}

// The document as it was loaded: later changes to users, friends and groups go to the other tables
// and do not show here.
QJsonObject CPeerData::raw() const {
    QMutexLocker lock(&m_mutex);
    return m_raw;
}

QString CPeerData::checkAccount(const QString& loginId, const QString& password,
                                QString* userId) const {
    QMutexLocker lock(&m_mutex);
    // The first account with the login id decides, even if a later one has the same id. An unknown
    // id and a wrong password give the same text, and *userId is written only on success, which an
    // empty return marks.
    for (const QJsonObject& a : m_accounts) {
        if (a.value(QStringLiteral("loginId")).toString() != loginId) {
            continue;
        }
        if (a.value(QStringLiteral("password")).toString() != password) {
            return QStringLiteral("用户名或密码错误");
        }
        *userId = a.value(QStringLiteral("userId")).toString();
        return QString();
    }
    return QStringLiteral("用户名或密码错误");
}

QStringList CPeerData::accountLoginIds() const {
    QMutexLocker lock(&m_mutex);
    QStringList ids;
    for (const QJsonObject& a : m_accounts) {
        ids.append(a.value(QStringLiteral("loginId")).toString());
    }
    return ids;
}

QString CPeerData::userName(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    return m_users.value(userId).value(QStringLiteral("name")).toString();
}

QStringList CPeerData::userIds() const {
    QMutexLocker lock(&m_mutex);
    return m_userOrder;
}

bool CPeerData::changeUser(const QString& userId, const QJsonObject& fields) {
    QMutexLocker lock(&m_mutex);
    auto it = m_users.find(userId);
    if (it == m_users.end()) {
        return false;
    }
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        it->insert(field.key(), field.value());
    }
    return true;
}

QJsonObject CPeerData::userJson(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    return userJsonLocked(userId);
}

QJsonObject CPeerData::userJsonLocked(const QString& userId) const {
    if (!m_users.contains(userId)) {
        return QJsonObject();
    }
    // A copy, so taking out "posts" leaves the stored user alone. The client gets them as
    // "position" instead, with company and department names filled in.
    QJsonObject u = m_users.value(userId);
    const QJsonArray posts = u.take(QStringLiteral("posts")).toArray();
    const QString corpId = m_company.value(QStringLiteral("corpId")).toString();
    const QString corpName = m_company.value(QStringLiteral("name")).toString();
    QJsonArray positions;
    for (const QJsonValue& p : posts) {
        const QJsonObject post = p.toObject();
        const QString dep = post.value(QStringLiteral("departmentId")).toString();
        positions.append(QJsonObject{
            {QStringLiteral("corpId"), corpId},
            {QStringLiteral("corpName"), corpName},
            {QStringLiteral("departmentId"), dep},
            {QStringLiteral("name"),
             m_departments.value(dep).json.value(QStringLiteral("name")).toString()},
            {QStringLiteral("position"), post.value(QStringLiteral("position")).toString()},
        });
    }
    u.insert(QStringLiteral("position"), positions);
    // The company of the file, unless the user lists its companies itself
    // (several, or none at all).
    if (!u.value(QStringLiteral("entrance")).isArray()) {
        u.insert(QStringLiteral("entrance"),
                 QJsonArray{QJsonObject{{QStringLiteral("corpId"), corpId},
                                        {QStringLiteral("name"), corpName}}});
    }
    // Permissions the data file leaves out default to allowed, as on a real server.
    for (const char* flag : {"talk", "right", "open", "group"}) {
        const QString key = QLatin1String(flag);
        if (!u.value(key).isBool()) {
            u.insert(key, true);
        }
    }
    if (!u.value(QStringLiteral("isTop")).isBool()) {
        u.insert(QStringLiteral("isTop"), false);
    }
    if (!u.value(QStringLiteral("topTime")).isDouble()) {
        u.insert(QStringLiteral("topTime"), 0);
    }
    // An md5 from the file would become part of the hashed bytes, so it goes first. The defaults
    // are in by now and count towards the md5.
    u.remove(QStringLiteral("md5"));
    u.insert(QStringLiteral("md5"), md5Of(u));
    return u;
}

QJsonObject CPeerData::loginData(const QString& userId) const {
    // userJson takes the lock itself, so none is taken here. The md5 was made before the fields
    // below are added and does not cover them.
    QJsonObject data = userJson(userId);
    if (data.isEmpty()) {
        return data;
    }
    // Mode flags travel as texts, the size limit as a number.
    data.insert(QStringLiteral("friendMode"), QStringLiteral("1"));
    data.insert(QStringLiteral("groupMode"), QStringLiteral("1"));
    data.insert(QStringLiteral("maxLength"), 1073741824);
    return data;
}

int CPeerData::userCountLocked(const QString& departmentId) const {
    // Users of the whole subtree, each once (a user may hold posts in several departments).
    // A set: the root of a large organisation has tens of thousands of users.
    QSet<QString> seen;
    // A worklist that grows while it is walked, each entry with its depth. For two departments
    // that are each other's parent the walk visits depths 0 to 64, so 65 entries, and stops; the
    // set still counts each user once.
    QList<QPair<QString, int>> pending{{departmentId, 0}};
    for (int i = 0; i < pending.size(); ++i) {
        const auto it = m_departments.constFind(pending[i].first);
        if (it == m_departments.constEnd()) {
            continue;
        }
        for (const QString& u : it->userIds) {
            seen.insert(u);
        }
        if (pending[i].second < kMaxDepartmentDepth) {
            for (const QString& c : it->childIds) {
                pending.append({c, pending[i].second + 1});
            }
        }
    }
    return seen.size();
}

QJsonObject CPeerData::departmentLevel(const QString& departmentId) const {
    QMutexLocker lock(&m_mutex);
    if (!m_departments.contains(departmentId)) {
        return QJsonObject();
    }
    const QString corpId = m_company.value(QStringLiteral("corpId")).toString();
    // A user with posts in two child departments counts once in the parent and once in each child,
    // so the children's counts can add up to more than the parent's.
    auto header = [&](const QString& id) {
        const QJsonObject d = m_departments[id].json;
        return QJsonObject{
            {QStringLiteral("departmentId"), id},
            {QStringLiteral("name"), d.value(QStringLiteral("name")).toString()},
            {QStringLiteral("parentId"), d.value(QStringLiteral("parentId")).toString()},
            {QStringLiteral("corpId"), corpId},
            {QStringLiteral("sn"), d.value(QStringLiteral("sn")).toString()},
            {QStringLiteral("userCount"), userCountLocked(id)},
        };
    };
    // One level only: child departments come as headers without their own children. They stand
    // first, in "sn" order, then the users in the file's order.
    QJsonObject level = header(departmentId);
    QJsonArray children;
    const Department& d = m_departments[departmentId];
    for (const QString& c : d.childIds) {
        QJsonObject child = header(c);
        child.insert(QStringLiteral("department"), true);
        children.append(child);
    }
    for (const QString& u : d.userIds) {
        QJsonObject user = userJsonLocked(u);
        // Added after the user's own md5 was made, so that md5 stays the same as in friendList.
        user.insert(QStringLiteral("department"), false);
        children.append(user);
    }
    level.insert(QStringLiteral("children"), children);
    level.insert(QStringLiteral("md5"), md5Of(level));
    return level;
}

QJsonObject CPeerData::memberJsonLocked(const QJsonObject& member) const {
    // A member unknown to the user table stays listed with an empty name. A role that is missing
    // or not a text becomes "0".
    const QString id = member.value(QStringLiteral("userId")).toString();
    return QJsonObject{
        {QStringLiteral("userId"), id},
        {QStringLiteral("name"), m_users.value(id).value(QStringLiteral("name")).toString()},
        // The role travels as a decimal text.
        {QStringLiteral("role"),
         member.value(QStringLiteral("role")).toString(QStringLiteral("0"))},
    };
}

QJsonObject CPeerData::groupJsonLocked(const QJsonObject& group, const QJsonObject& member) const {
    const QJsonArray members = group.value(QStringLiteral("members")).toArray();
    // Read through a variant because the time may exceed an int, for which toInt() would give its
    // default; a number written as text is accepted too. It also stands in for a joinTime that is
    // missing or 0.
    const qint64 createTime = group.value(QStringLiteral("createTime")).toVariant().toLongLong();
    // The flags a user sets for a group live with the membership.
    QJsonObject basic{
        {QStringLiteral("ownerId"), group.value(QStringLiteral("ownerId")).toString()},
        {QStringLiteral("name"), group.value(QStringLiteral("name")).toString()},
        {QStringLiteral("intro"), group.value(QStringLiteral("intro")).toString()},
        // 1: the member hears the group's messages; 0 is the no-disturb mark.
        {QStringLiteral("disturb"), member.value(QStringLiteral("disturb")).toInt(1)},
        {QStringLiteral("top"), member.value(QStringLiteral("top")).toBool(false)},
        {QStringLiteral("topTime"), member.value(QStringLiteral("topTime")).toInt(0)},
        {QStringLiteral("showName"), member.value(QStringLiteral("showName")).toBool(true)},
        {QStringLiteral("joinTime"),
         member.value(QStringLiteral("joinTime")).toVariant().toLongLong() != 0
             ? member.value(QStringLiteral("joinTime")).toVariant().toLongLong()
             : createTime},
        {QStringLiteral("createTime"), createTime},
        {QStringLiteral("system"), group.value(QStringLiteral("system")).toBool(false)},
        {QStringLiteral("count"), members.size()},
        {QStringLiteral("fixed"), member.value(QStringLiteral("fixed")).toBool(true)},
    };
    QJsonArray heads;
    QJsonArray memberList;
    // With six members, heads gets the first four and memberList all six.
    for (const QJsonValue& m : members) {
        const QJsonObject mj = memberJsonLocked(m.toObject());
        // The group's picture is made of the first four members' heads.
        if (heads.size() < 4) {
            heads.append(mj);
        }
        memberList.append(mj);
    }
    // Three md5s cover three parts. The one called "md5" is of `basic` alone, without groupId and
    // the lists: a renamed member changes memberMd5 (and headMd5 if among the first four) but not
    // it, while an added member changes it through "count". As `basic` includes the member's own
    // flags, two members can see different values.
    QJsonObject g = basic;
    g.insert(QStringLiteral("groupId"), group.value(QStringLiteral("groupId")).toString());
    g.insert(QStringLiteral("md5"), md5Of(basic));
    g.insert(QStringLiteral("heads"), heads);
    g.insert(QStringLiteral("headMd5"), md5Of(heads));
    g.insert(QStringLiteral("members"), memberList);
    g.insert(QStringLiteral("memberMd5"), md5Of(memberList));
    return g;
}

QJsonObject CPeerData::groupList(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    QJsonArray list;
    for (const QJsonObject& g : m_groups) {
        for (const QJsonValue& m : g.value(QStringLiteral("members")).toArray()) {
            const QJsonObject member = m.toObject();
            // A membership with "fixed" set to false is left out; without the field it counts as
            // true. groupFor has no such test and returns the group either way.
            if (member.value(QStringLiteral("userId")).toString() == userId &&
                member.value(QStringLiteral("fixed")).toBool(true)) {
                list.append(groupJsonLocked(g, member));
            }
        }
    }
    return QJsonObject{{QStringLiteral("md5"), md5Of(list)}, {QStringLiteral("list"), list}};
}

QJsonObject CPeerData::friendList(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    QJsonArray list;
    const QStringList friends = m_friends.value(userId);
    // Walking m_userOrder and not the friends gives the file's order, so the list and its md5 do
    // not depend on the order in which friendships were made.
    for (const QString& id : m_userOrder) {
        if (friends.contains(id)) {
            list.append(userJsonLocked(id));
        }
    }
    return QJsonObject{{QStringLiteral("md5"), md5Of(list)}, {QStringLiteral("list"), list}};
}

void CPeerData::setFriends(const QString& userId, const QString& otherId, bool friends) {
    QMutexLocker lock(&m_mutex);
    QStringList& mine = m_friends[userId];
    QStringList& theirs = m_friends[otherId];
    mine.removeAll(otherId);
    theirs.removeAll(userId);
    if (friends) {
        mine.append(otherId);
        theirs.append(userId);
    }
}

bool CPeerData::areFriends(const QString& userId, const QString& otherId) const {
    QMutexLocker lock(&m_mutex);
    return m_friends.value(userId).contains(otherId);
}

// Returns a copy in the data file's form; to change a group, alter the copy and hand it to
// putGroup. An unknown id gives an empty object, which groupName and groupMemberIds turn into an
// empty result.
QJsonObject CPeerData::groupRaw(const QString& groupId) const {
    QMutexLocker lock(&m_mutex);
    for (const QJsonObject& g : m_groups) {
        if (g.value(QStringLiteral("groupId")).toString() == groupId) {
            return g;
        }
    }
    return QJsonObject();
}

QString CPeerData::groupName(const QString& groupId) const {
    return groupRaw(groupId).value(QStringLiteral("name")).toString();
}

QStringList CPeerData::groupMemberIds(const QString& groupId) const {
    QStringList ids;
    for (const QJsonValue& m : groupRaw(groupId).value(QStringLiteral("members")).toArray()) {
        ids.append(m.toObject().value(QStringLiteral("userId")).toString());
    }
    return ids;
}

void CPeerData::putGroup(const QJsonObject& group) {
    QMutexLocker lock(&m_mutex);
    const QString id = group.value(QStringLiteral("groupId")).toString();
    // A known groupId is replaced whole and keeps its place in the list, so fields left out of
    // `group` are lost; a new one goes to the end.
    for (QJsonObject& g : m_groups) {
        if (g.value(QStringLiteral("groupId")).toString() == id) {
            g = group;
            return;
        }
    }
    m_groups.append(group);
}

bool CPeerData::removeGroup(const QString& groupId) {
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).value(QStringLiteral("groupId")).toString() == groupId) {
            m_groups.removeAt(i);
            return true;
        }
    }
    return false;
}

QJsonObject CPeerData::groupFor(const QJsonObject& group, const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    // Works on the group passed in, not the stored one, so it can also show a group that has been
    // removed. The lock is for the user names that groupJsonLocked reads.
    for (const QJsonValue& m : group.value(QStringLiteral("members")).toArray()) {
        const QJsonObject member = m.toObject();
        if (member.value(QStringLiteral("userId")).toString() == userId) {
            return groupJsonLocked(group, member);
        }
    }
    return QJsonObject();
}

QJsonObject CPeerData::clientConfig() const {
    QMutexLocker lock(&m_mutex);
    // The md5 is of the list as sent; without a "list" in the file both belong to an empty array.
    const QJsonArray list = m_clientConfig.value(QStringLiteral("list")).toArray();
    return QJsonObject{{QStringLiteral("md5"), md5Of(list)}, {QStringLiteral("list"), list}};
}

QJsonArray CPeerData::messages() const {
    QMutexLocker lock(&m_mutex);
    return m_messages;
}
