// The contact records and the small records: type codes, deep copies and
// clearing, the group-member search, and the rules of the online-state list.
#include <QTest>

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "Orvel/core/DataList.h"
#include "Orvel/data/App.h"
#include "Orvel/data/CloudFile.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/records/Hello.h"
#include "Orvel/data/LoginOptions.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Position.h"
#include "Orvel/data/QuickReply.h"
#include "Orvel/data/State.h"
#include "Orvel/data/StateList.h"
#include "Orvel/data/User.h"
#include "RecordBuilders.h"

// The test table stores its cells by meta type, so a column of shared record pointers needs this
// declaration. The macro must stand at global scope, ahead of the functions that use the column.
Q_DECLARE_METATYPE(std::shared_ptr<CDataBase>)

namespace {

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// Takes ownership of the raw pointer that cloneDataByType returns, so a test frees its clones
// however it ends. The result is null for a record without a usable type code, as a cleared user
// shows, so check it before dereferencing.
std::unique_ptr<CDataBase> clone(const CDataBase& record) {
    return std::unique_ptr<CDataBase>(cloneDataByType(&record));
}

// Picks values that differ from a fresh CUser where a test relies on it, such as sex 2 against 0
// and talk false against true, so a field skipped by a copy shows up. right, open and group are
// left at their defaults.
CUser makeUser(const QString& id) {
    CUser user;
    user.id = u(id);
    user.name = u("name-" + id);
    user.headImg = L"h1";
    user.headImg2 = L"h2";
    user.mobile = L"138";
    user.sex = 2;
    user.isTop = true;
    user.topTime = 77;
    user.talk = false;
    user.room = L"A-101";
    CEntrance corp;
    corp.id = L"c1";
    corp.name = L"示例科技";
    user.entrances.push_back(corp);
    CPosition post;
    post.id = L"p1";
    post.name = L"工程师";
    post.corpId = L"c1";
    post.departmentName = L"研发部";
    user.positions.push_back(post);
    return user;
}

// Status 0 is online and 1 is offline. Each path is one string of department ids joined by commas,
// so a user in several departments has several paths.
CState state(const QString& id, int status, qint64 time, std::vector<UnicodeString> paths = {}) {
    CState s;
    s.id = u(id);
    s.status = status;
    s.time = time;
    s.paths = std::move(paths);
    return s;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. The tests build their own records and share no fixture, so they do not depend
// on the order in which they run.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void typeCodesAndClones_data();
    void typeCodesAndClones();
    void userDeepCopyAndClear();
    void departmentSubtree();
    void groupCopyClearAndRole();
    void smallRecordsCopyEveryField();
    void listOfRecords();

    void searchMembers_data();
    void searchMembers();
    void searchMembersLimit();

    void stateText_data();
    void stateText();
    void stateListRules();
    void stateListCountOnline();
    void stateListCountMatchesLinearDefinition();
    void stateListCountsFollowChanges();
    void stateListReadersDuringUpdates();
};

// Holding the records by base pointer lets one test body serve twelve classes. The shared pointer
// keeps a record alive while the table holds it, since cells are copied on the way to the test. A
// new record class needs a row here with its code.
void TestRecords::typeCodesAndClones_data() {
    QTest::addColumn<std::shared_ptr<CDataBase>>("record");
    QTest::addColumn<int>("typeCode");
    QTest::newRow("CUser") << std::shared_ptr<CDataBase>(new CUser) << 0;
    QTest::newRow("CGroup") << std::shared_ptr<CDataBase>(new CGroup) << 1;
    QTest::newRow("CEntrance") << std::shared_ptr<CDataBase>(new CEntrance) << 2;
    QTest::newRow("CPosition") << std::shared_ptr<CDataBase>(new CPosition) << 3;
    QTest::newRow("CDepartment") << std::shared_ptr<CDataBase>(new CDepartment) << 4;
    QTest::newRow("CGroupMember") << std::shared_ptr<CDataBase>(new CGroupMember) << 6;
    QTest::newRow("CHello") << std::shared_ptr<CDataBase>(new CHello) << 9;
    QTest::newRow("CState") << std::shared_ptr<CDataBase>(new CState) << 10;
    QTest::newRow("CPhoto") << std::shared_ptr<CDataBase>(new CPhoto) << 11;
    QTest::newRow("CCloudFile") << std::shared_ptr<CDataBase>(new CCloudFile) << 12;
    QTest::newRow("CQuickReply") << std::shared_ptr<CDataBase>(new CQuickReply) << 13;
    QTest::newRow("CApp") << std::shared_ptr<CDataBase>(new CApp) << 14;
}

// Sets only fields of the base class, because the body knows nothing of the concrete type. The
// copying of the derived fields is covered by the tests further down.
void TestRecords::typeCodesAndClones() {
    QFETCH(std::shared_ptr<CDataBase>, record);
    QFETCH(int, typeCode);
    QCOMPARE(record->typeCode, typeCode);
    QVERIFY(isRecordTypeRegistered(typeCode));
    record->id = L"id-1";
    record->name = L"名字";
    record->value = true;
    std::unique_ptr<CDataBase> copy = clone(*record);
    QVERIFY(copy);
    QCOMPARE(copy->typeCode, typeCode);
    // typeid on a dereferenced polymorphic pointer gives the class of the object itself, so a
    // clone built as a plain base or as a sibling class fails here even when its type code is
    // right.
    QCOMPARE(typeid(*copy).name(), typeid(*record).name());
    QCOMPARE(toQString(copy->id), QStringLiteral("id-1"));
    QCOMPARE(toQString(copy->name), QString::fromUtf8("名字"));
    QVERIFY(copy->value);
}

void TestRecords::userDeepCopyAndClear() {
    const CUser source = makeUser("u1");
    CUser copy;
    copy.copyFrom(source);
    copy.copyFrom(source);  // a second copy replaces, never adds sub-records
    QCOMPARE(copy.typeCode, 0);
    // One entrance after two copies shows that copyFrom replaces the list; appending would give 2.
    QCOMPARE(int(copy.entrances.size()), 1);
    QCOMPARE(int(copy.positions.size()), 1);
    QCOMPARE(toQString(copy.entrances[0].name), QString::fromUtf8("示例科技"));
    QCOMPARE(copy.entrances[0].typeCode, 2);
    QCOMPARE(toQString(copy.positions[0].departmentName), QString::fromUtf8("研发部"));
    QCOMPARE(copy.positions[0].typeCode, 3);
    QCOMPARE(toQString(copy.headImg2), QStringLiteral("h2"));
    QCOMPARE(copy.sex, 2);
    QVERIFY(copy.isTop);
    QCOMPARE(copy.topTime, 77);
    QVERIFY(!copy.talk);
    // makeUser leaves these three alone, so this checks that flags at their default of true also
    // come through a copy.
    QVERIFY(copy.right && copy.open && copy.group);
    QCOMPARE(toQString(copy.room), QStringLiteral("A-101"));

    // Clearing: untyped, id and name gone, companies and posts deleted, the
    // rest kept; the source is not touched.
    copy.clear();
    // 16 is the code of an untyped record, and it is what makes the clone below come back null.
    QCOMPARE(copy.typeCode, 16);
    QVERIFY(copy.id.empty() && copy.name.empty());
    QVERIFY(copy.entrances.empty() && copy.positions.empty());
    QCOMPARE(toQString(copy.mobile), QStringLiteral("138"));
    QCOMPARE(int(source.entrances.size()), 1);
    QVERIFY(!clone(copy));  // an untyped record cannot be cloned
    // copyFrom brings the type code back along with the fields, so a cleared record can be reused
    // and cloned again.
    copy.copyFrom(source);
    QCOMPARE(copy.typeCode, 0);
    QVERIFY(clone(copy));

    CUser fresh;
    QVERIFY(fresh.talk && fresh.right && fresh.open && fresh.group);
    QCOMPARE(fresh.sex, 0);
}

// Builds three levels, d1 over d1.1 over d1.1.1, with a user in the deepest one, so a copy that
// stopped after one level would be noticed.
void TestRecords::departmentSubtree() {
    CDepartment root;
    root.id = L"d1";
    root.corpId = L"c1";
    root.md5 = L"m";
    root.userCount = 3;
    root.sort = 2;
    root.isShowOnlineState = false;
    CDepartment child;
    child.id = L"d1.1";
    child.parentId = L"d1";
    CDepartment grandChild;
    grandChild.id = L"d1.1.1";
    grandChild.users.push_back(makeUser("u3"));
    // push_back stores a copy, so the tree has to be filled from the bottom up: whatever is added
    // to grandChild after this line does not reach child or root.
    child.children.push_back(grandChild);
    root.children.push_back(child);
    root.users.push_back(makeUser("u1"));

    CDepartment copy;
    copy.copyFrom(root);
    QCOMPARE(copy.typeCode, 4);
    QCOMPARE(int(copy.children.size()), 1);
    QCOMPARE(toQString(copy.children[0].children[0].id), QStringLiteral("d1.1.1"));
    // Follows the copy down to the entrance of a user in the deepest department, the longest chain
    // of nested records built here.
    QCOMPARE(toQString(copy.children[0].children[0].users[0].entrances[0].id),
             QStringLiteral("c1"));
    QCOMPARE(copy.userCount, 3);
    QCOMPARE(copy.sort, 2);
    QVERIFY(!copy.isShowOnlineState);

    // Clearing the copy deletes only the copy's subtree.
    copy.clear();
    QVERIFY(copy.children.empty() && copy.users.empty());
    QCOMPARE(copy.userCount, 0);
    // 9999 is the sort value after a clear, not 0, so a cleared department does not keep the 2 it
    // was given above.
    QCOMPARE(copy.sort, 9999);
    QCOMPARE(copy.typeCode, 16);
    QCOMPARE(toQString(copy.corpId), QStringLiteral("c1"));  // kept
    QVERIFY(!copy.isShowOnlineState);                        // kept
    QCOMPARE(toQString(root.children[0].children[0].users[0].id), QStringLiteral("u3"));

    // A department may take the place of one of its own descendants.
    copy.copyFrom(root);
    // The source lives inside the target's own children. copyFrom must therefore not destroy those
    // children before it has finished reading, or it would copy from a dead record. Here d1
    // becomes d1.1, and its child list becomes the one holding d1.1.1.
    copy.copyFrom(copy.children[0]);
    QCOMPARE(toQString(copy.id), QStringLiteral("d1.1"));
    QCOMPARE(toQString(copy.parentId), QStringLiteral("d1"));
    QCOMPARE(int(copy.children.size()), 1);
    QCOMPARE(toQString(copy.children[0].users[0].id), QStringLiteral("u3"));
}

void TestRecords::groupCopyClearAndRole() {
    CGroup group;
    group.id = L"g1";
    group.name = L"项目组";
    group.ownerId = L"u1";
    group.disturb = 0;
    group.system = true;
    group.fixed = true;
    group.count = 2;
    group.joinTime = 5;
    group.heads.push_back(member("u1", "甲"));
    group.members.push_back(member("u1", "甲", 1));
    group.members.push_back(member("u2", "乙"));

    CGroup copy;
    copy.copyFrom(group);
    // The second copy must leave 1 head and 2 members, not 2 and 4.
    copy.copyFrom(group);
    QCOMPARE(copy.typeCode, 1);
    QCOMPARE(int(copy.heads.size()), 1);
    QCOMPARE(int(copy.members.size()), 2);
    QCOMPARE(copy.disturb, 0);
    QVERIFY(copy.system && copy.fixed);
    QCOMPARE(copy.joinTime, 5);
    QCOMPARE(copy.memberRole(L"u1"), 1);
    QCOMPARE(copy.memberRole(L"u2"), 0);
    // An unknown id gives 0, the same as the plain member u2, so a role of 0 does not prove that
    // someone belongs to the group.
    QCOMPARE(copy.memberRole(L"nobody"), 0);

    // A group keeps its own fields when cleared; only the member lists go.
    copy.clear();
    QVERIFY(copy.heads.empty() && copy.members.empty());
    // Unlike a user or a department, a cleared group stays typed and keeps its id.
    QCOMPARE(copy.typeCode, 1);
    QCOMPARE(toQString(copy.id), QStringLiteral("g1"));
    // count is a field of its own, not the size of members: it still says 2 although the list is
    // now empty.
    QCOMPARE(copy.count, 2);

    CGroup fresh;
    // A fresh group has disturb 1, which is why the group above sets 0: a copy that missed the
    // field would show 1.
    QCOMPARE(fresh.disturb, 1);
    QCOMPARE(fresh.sort, 9999);

    // A member is left as it is by clear.
    CGroupMember m = member("u5", "丙", 1);
    m.clear();
    QCOMPARE(m.typeCode, 6);
    QCOMPARE(toQString(m.id), QStringLiteral("u5"));
    QCOMPARE(m.role, 1);
}

// Every record here is cloned through its base and cast back with dynamic_cast. A null clone and a
// clone of the wrong class both give a null pointer, so the check after the cast stops the test
// before a field is read. The cast pointer only borrows; the unique_ptr beside it owns the clone.
void TestRecords::smallRecordsCopyEveryField() {
    CHello hello;
    hello.id = L"u1";
    hello.mesSvrId = L"m1";
    hello.fromType = 1;
    hello.sourceType = 2;
    hello.status = 2;
    // Too large for 32 bits, so a copy that narrowed the time would change it.
    hello.time = 1700000000123LL;
    hello.message = L"你好";
    hello.des = false;
    auto helloCopy = clone(hello);
    const auto* h = dynamic_cast<const CHello*>(helloCopy.get());
    QVERIFY(h);
    QCOMPARE(toQString(h->mesSvrId), QStringLiteral("m1"));
    QCOMPARE(h->fromType, 1);
    QCOMPARE(h->sourceType, 2);
    QCOMPARE(h->status, 2);
    QCOMPARE(h->time, 1700000000123LL);
    QCOMPARE(toQString(h->message), QString::fromUtf8("你好"));
    QVERIFY(!h->des);
    QVERIFY(CHello().des);

    CCloudFile file;
    file.md5 = L"5";
    file.fileType = L"doc";
    file.ownerId = L"o";
    file.ownerName = L"on";
    file.description = L"d";
    // Above 4294967295, the largest unsigned 32-bit value, so the length has to stay 64-bit all
    // the way through the clone.
    file.length = 5000000000LL;
    file.createTime = 9;
    auto fileCopy = clone(file);
    const auto* f = dynamic_cast<const CCloudFile*>(fileCopy.get());
    QVERIFY(f);
    // Joining the fields checks five of them at once: doc, o, on, d and 5 give docoond5. A missing
    // or swapped field changes the text.
    QCOMPARE(toQString(f->fileType + f->ownerId + f->ownerName + f->description + f->md5),
             QStringLiteral("docoond5"));
    QCOMPARE(f->length, 5000000000LL);
    QCOMPARE(f->createTime, 9LL);

    CApp app;
    app.appType = L"t";
    app.desc = L"d";
    app.url = L"u";
    app.configUrl = L"c";
    app.iconUrl = L"iu";
    app.iconMd5 = L"im";
    app.iconId = L"ii";
    app.iconExt = L"png";
    app.iconSize = 12;
    app.status = 2;
    app.isVisible = true;
    app.md5 = L"m";
    auto appCopy = clone(app);
    const auto* a = dynamic_cast<const CApp*>(appCopy.get());
    QVERIFY(a);
    // The same trick with nine fields; the icon fields have values of their own (iu, im, ii, png)
    // so that an exchange between them is seen.
    QCOMPARE(toQString(a->appType + a->desc + a->url + a->configUrl + a->iconUrl + a->iconMd5 +
                       a->iconId + a->iconExt + a->md5),
             QStringLiteral("tduciuimiipngm"));
    QCOMPARE(a->iconSize, 12LL);
    QCOMPARE(a->status, 2);
    QVERIFY(a->isVisible);

    CQuickReply reply;
    reply.md5 = L"q";
    reply.values = QStringList{"好的", "稍后回复"};
    auto replyCopy = clone(reply);
    const auto* r = dynamic_cast<const CQuickReply*>(replyCopy.get());
    QVERIFY(r);
    QCOMPARE(r->values, reply.values);
    QCOMPARE(toQString(r->md5), QStringLiteral("q"));

    CPhoto photo;
    photo.image = QImage(4, 3, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before the comparison, which looks at the
    // contents.
    photo.image.fill(Qt::red);
    photo.path = L"/p.png";
    auto photoCopy = clone(photo);
    const auto* p = dynamic_cast<const CPhoto*>(photoCopy.get());
    QVERIFY(p);
    QCOMPARE(p->image, photo.image);
    QCOMPARE(toQString(p->path), QStringLiteral("/p.png"));

    CState s = state("u9", 0, 42, {L"1,2", L"3"});
    auto stateCopy = clone(s);
    const auto* sc = dynamic_cast<const CState*>(stateCopy.get());
    QVERIFY(sc);
    QCOMPARE(int(sc->paths.size()), 2);
    QCOMPARE(sc->status, 0);
    QCOMPARE(sc->time, 42LL);
    // A fresh state is offline, so the 0 found in the clone above must have been copied.
    QCOMPARE(CState().status, 1);

    // Small records inherit the base clear: untyped, id and name emptied.
    hello.clear();
    QCOMPARE(hello.typeCode, 16);
    QVERIFY(hello.id.empty());
    // The base clear does not touch the fields of the derived class, so the status set above
    // survives.
    QCOMPARE(hello.status, 2);

    const CLoginOptions options;
    QCOMPARE(options.maxLength, 1073741824);
    QCOMPARE(options.friendMode, 0);
    QCOMPARE(options.groupMode, 0);
}

void TestRecords::listOfRecords() {
    // The core's list makes and frees the data layer's records by type code.
    CDataList list;
    list.upsert(makeUser("u1"));
    CGroup group;
    group.id = L"g1";
    group.members.push_back(member("u1", "甲"));
    list.upsert(group);
    CUser changed = makeUser("u1");
    changed.mobile = L"139";
    list.upsert(changed);
    // Three upserts leave two elements: the second u1 replaced the first, and g1 is the other.
    QCOMPARE(int(list.elements.size()), 2);

    CDataList copy;
    copy.copyList(list);
    CUser user;
    // getCopy leaves the element in the list; the takeFirst below still finds the user.
    QVERIFY(copy.getCopy(L"u1", user));
    QCOMPARE(toQString(user.mobile), QStringLiteral("139"));
    QCOMPARE(int(user.entrances.size()), 1);
    CGroup g;
    QVERIFY(copy.takeFirst(user));
    QVERIFY(copy.takeFirst(g));
    QCOMPARE(int(g.members.size()), 1);
    // The list held one user and one group. Both have been taken out, so nothing is left for a
    // third call.
    QVERIFY(!copy.takeFirst(g));
}

// The expected ids stand in the order of the group's members, not by quality of match, because the
// test compares the lists as they are.
void TestRecords::searchMembers_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("found");

    // Members: 张三, 李四, Bob拼音, 张伟, Alice.
    QTest::newRow("empty key") << "" << QStringList{"m1", "m2", "m3", "m4", "m5"};
    QTest::newRow("initials") << "zs" << QStringList{"m1"};
    QTest::newRow("initials in capitals") << "ZS" << QStringList{"m1"};
    QTest::newRow("full pinyin") << "zhangsan" << QStringList{"m1"};
    QTest::newRow("full pinyin, mixed case") << "ZhangSan" << QStringList{"m1"};
    QTest::newRow("shared surname") << "zhang" << QStringList{"m1", "m4"};
    QTest::newRow("Chinese characters") << QString::fromUtf8("张") << QStringList{"m1", "m4"};
    QTest::newRow("initials of a mixed name") << "py" << QStringList{"m3"};
    QTest::newRow("pinyin of a mixed name") << "PinYin" << QStringList{"m3"};
    QTest::newRow("Latin name") << "BOB" << QStringList{"m3"};
    // A key may match anywhere in the text and in different forms: li is the pinyin of 李 for m2
    // and the middle of Alice for m5.
    QTest::newRow("pinyin and Latin name") << "li" << QStringList{"m2", "m5"};
    // The forms of a name are separated in the searched text, so a key cannot run from the end of
    // one into the start of the next.
    QTest::newRow("across name and initials") << "alicea" << QStringList{};
    // The separator is itself part of the searched text: a key that spells out the underscores
    // between two forms of Alice does match.
    QTest::newRow("key holding the underscores")
        << "alice_______________alice" << QStringList{"m5"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void TestRecords::searchMembers() {
    QFETCH(QString, key);
    QFETCH(QStringList, found);
    CGroup group;
    group.members = {member("m1", QString::fromUtf8("张三")),
                     member("m2", QString::fromUtf8("李四")),
                     member("m3", QString::fromUtf8("Bob拼音"), 1),
                     member("m4", QString::fromUtf8("张伟")), member("m5", "Alice")};
    group.heads = {member("h1", "zs-head")};  // heads are not searched
    std::vector<CGroupMember> out;
    // With out empty at the start, the return value says whether anything was found.
    QCOMPARE(group.searchMembers(u(key), 50, out), !found.isEmpty());
    QStringList ids;
    for (const CGroupMember& m : out) {
        ids << toQString(m.id);
        QCOMPARE(m.typeCode, 6);
    }
    QCOMPARE(ids, found);
    if (found.contains("m3")) {
        // The comparison of ids above has already shown that m3 is in out, so the iterator can be
        // dereferenced without a check against end.
        const auto it = std::find_if(out.begin(), out.end(),
                                     [](const CGroupMember& m) { return m.id == L"m3"; });
        QCOMPARE(it->role, 1);
    }
}

// Sixty members match the same key, ten more than the limit, so the search has to stop early and
// keep the first fifty, u0 to u49.
void TestRecords::searchMembersLimit() {
    CGroup group;
    for (int i = 0; i < 60; ++i)
        group.members.push_back(member(QStringLiteral("u%1").arg(i), QString::fromUtf8("张三")));
    group.members.push_back(member("other", "Carol"));

    std::vector<CGroupMember> out;
    QVERIFY(group.searchMembers(L"zs", 50, out));
    QCOMPARE(int(out.size()), 50);
    QCOMPARE(toQString(out.front().id), QStringLiteral("u0"));
    QCOMPARE(toQString(out.back().id), QStringLiteral("u49"));

    // out is not emptied first; the limit counts this call's matches only.
    QVERIFY(group.searchMembers(L"", 50, out));
    QCOMPARE(int(out.size()), 100);
    // The second search starts again at the first member and appends, so its first match lands
    // right behind the 50 older entries.
    QCOMPARE(toQString(out[50].id), QStringLiteral("u0"));
    // No match, but out already holds members: still true.
    QVERIFY(group.searchMembers(L"nobody", 50, out));
    QCOMPARE(int(out.size()), 100);
    std::vector<CGroupMember> none;
    QVERIFY(!group.searchMembers(L"nobody", 50, none));
    // A limit of 0 adds nothing even for the empty key, which matches everyone, and with out empty
    // the result is false.
    QVERIFY(!group.searchMembers(L"", 0, none));
}

// Only the whole word online, in upper or lower case, gives 0. Other input falls back to 1,
// including the word with a blank behind it, since the text is not trimmed.
void TestRecords::stateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::newRow("online") << "online" << 0;
    QTest::newRow("ONLINE") << "ONLINE" << 0;
    QTest::newRow("OnLine") << "OnLine" << 0;
    QTest::newRow("offline") << "offline" << 1;
    QTest::newRow("Offline") << "Offline" << 1;
    QTest::newRow("other word") << "busy" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("online with blank") << "online " << 1;
}

void TestRecords::stateText() {
    QFETCH(QString, text);
    // QTEST compares with the status column of the current row. The two calls pass the record
    // string type and QString, and both must agree.
    QTEST(stateFromText(u(text)), "status");
    QTEST(stateFromText(text), "status");
    // The leading :: is needed because the test method of the same name hides the free function
    // inside this class.
    QCOMPARE(toQString(::stateText(0)), QStringLiteral("online"));
    QCOMPARE(toQString(::stateText(1)), QStringLiteral("offline"));
    QCOMPARE(toQString(::stateText(7)), QStringLiteral("offline"));
}

// Walks one list through the rules in sequence. The steps build on each other: the entry for b
// left by one step is what the next one is measured against.
void TestRecords::stateListRules() {
    CStateList list;
    CState out;
    QVERIFY(!list.getState(L"a", out));

    // Online, then offline: no entry is left.
    list.upsert(state("a", 0, 100));
    QVERIFY(list.getState(L"a", out));
    list.upsert(state("a", 1, 50));  // offline removes whatever its time
    QVERIFY(!list.getState(L"a", out));

    // Same time: the first stays.
    list.upsert(state("b", 0, 100, {L"first"}));
    list.upsert(state("b", 0, 100, {L"second"}));
    QVERIFY(list.getState(L"b", out));
    QCOMPARE(toQString(out.paths.at(0)), QStringLiteral("first"));
    // Earlier: dropped. Later: replaces.
    list.upsert(state("b", 0, 99, {L"earlier"}));
    QVERIFY(list.getState(L"b", out));
    QCOMPARE(toQString(out.paths.at(0)), QStringLiteral("first"));
    list.upsert(state("b", 0, 101, {L"later"}));
    QVERIFY(list.getState(L"b", out));
    QCOMPARE(toQString(out.paths.at(0)), QStringLiteral("later"));
    QCOMPARE(out.time, 101LL);
    // Times compare as signed 64-bit values.
    list.upsert(state("b", 0, -5, {L"negative"}));
    QVERIFY(list.getState(L"b", out));
    QCOMPARE(toQString(out.paths.at(0)), QStringLiteral("later"));

    list.remove(L"b");
    QVERIFY(!list.getState(L"b", out));
    list.upsert(state("c", 0, 1));
    list.upsert(state("d", 0, 1));
    list.clear();
    QVERIFY(!list.getState(L"c", out));
    QVERIFY(!list.getState(L"d", out));
}

void TestRecords::stateListCountOnline() {
    CStateList list;
    // Department 1 is in both paths of u1, yet u1 counts once.
    list.upsert(state("u1", 0, 1, {L"1,2,3", L"1,4"}));
    // Ids match as whole parts between commas, so 12 counts neither for 1 nor for 2.
    list.upsert(state("u2", 0, 1, {L"12"}));
    list.upsert(state("u3", 1, 1, {L"1"}));  // offline: not stored
    QCOMPARE(list.countOnline(L"1"), 1);
    QCOMPARE(list.countOnline(L"2"), 1);
    QCOMPARE(list.countOnline(L"4"), 1);
    QCOMPARE(list.countOnline(L"12"), 1);
    QCOMPARE(list.countOnline(L"9"), 0);
    list.upsert(state("u4", 0, 1, {L"5,1"}));
    // The two are u1 and u4; u3 was offline and never entered the list.
    QCOMPARE(list.countOnline(L"1"), 2);
}

// The indexed counts against the plain definition, over random histories of
// states: the users whose stored state is not offline and one of whose paths,
// split at ",", holds the department as a whole part, each user once.
void TestRecords::stateListCountMatchesLinearDefinition() {
    // The fixed seed keeps the draws repeatable. The generator is created outside the loop, so the
    // twenty rounds go through different histories.
    QRandomGenerator random(41);
    // The ids overlap on purpose: 1 is a part of 12, 21 and a1, so a count by substring would come
    // out too high.
    const QStringList departments = {"", "1", "2", "12", "21", "3", "a", "a1"};
    for (int round = 0; round < 20; ++round) {
        CStateList list;
        std::map<QString, CState> stored;  // what the list should hold
        for (int step = 0; step < 300; ++step) {
            const QString id = QStringLiteral("u%1").arg(random.bounded(25));
            std::vector<UnicodeString> paths;
            // bounded(3) gives 0 to 2, so some users are stored without a path. They add to the
            // size of the list but to no department.
            for (int p = random.bounded(3); p > 0; --p) {
                QStringList parts;
                for (int n = 1 + random.bounded(4); n > 0; --n) {
                    parts << departments.at(random.bounded(departments.size()));
                }
                paths.push_back(u(parts.join(',')));
            }
            const CState next =
                state(id, random.bounded(3) == 0 ? 1 : 0, random.bounded(40), paths);
            if (random.bounded(20) == 0) {
                list.remove(next.id);
                stored.erase(id);
                continue;
            }
            list.upsert(next);
            const auto held = stored.find(id);
            // Offline is tested before the time, because it removes the entry even when it is
            // older. The comparison below is strict, so on equal times the first state stays, as
            // in the list under test.
            if (next.status == 1) {
                stored.erase(id);
            } else if (held == stored.end() || next.time > held->second.time) {
                stored[id].copyFrom(next);
            }
        }
        // Two more ids that must count 0: 9 is not among the departments drawn, and 1,2 contains
        // the separator, so it can be a whole path but not a part of one.
        for (const QString& department : departments + QStringList{"9", "1,2"}) {
            int expected = 0;
            for (const auto& entry : stored) {
                bool through = false;
                for (const UnicodeString& path : entry.second.paths) {
                    through = through || toQString(path).split(',').contains(department);
                }
                // The condition adds 1 at most, however many paths of the user lead through the
                // department.
                expected += entry.second.status != 1 && through;
            }
            QCOMPARE(list.countOnline(u(department)), expected);
        }
        QCOMPARE(list.size(), int(stored.size()));
    }
}

// The counts kept per department follow every change of a user's state: a
// newer state moves the user, an older one does not, offline and clear drop it.
void TestRecords::stateListCountsFollowChanges() {
    CStateList list;
    list.upsert(state("u1", 0, 1, {L"1,2", L"1,3"}));
    list.upsert(state("u2", 0, 1, {L"1"}));
    QCOMPARE(list.countOnline(L"1"), 2);
    QCOMPARE(list.countOnline(L"3"), 1);
    // u1 moves as a whole: it has to leave 1, 2 and 3 as it enters 7, which leaves only u2 in
    // department 1.
    list.upsert(state("u1", 0, 2, {L"7"}));
    QCOMPARE(list.countOnline(L"1"), 1);
    QCOMPARE(list.countOnline(L"2"), 0);
    QCOMPARE(list.countOnline(L"7"), 1);
    list.upsert(state("u1", 0, 1, {L"9"}));  // older: ignored
    QCOMPARE(list.countOnline(L"9"), 0);
    QCOMPARE(list.countOnline(L"7"), 1);
    // Time 0 is older than the stored 1, but offline still takes u2 out of the counts.
    list.upsert(state("u2", 1, 0));
    QCOMPARE(list.countOnline(L"1"), 0);
    // Removing an unknown user changes nothing; u1 is still there.
    list.remove(L"nobody");
    QCOMPARE(list.size(), 1);
    list.clear();
    QCOMPARE(list.countOnline(L"7"), 0);
    QCOMPARE(list.size(), 0);
}

void TestRecords::stateListReadersDuringUpdates() {
    // The dispatcher replaces a user's state again and again while the GUI
    // thread reads it: the user is never seen missing.
    CStateList list;
    // The user is stored before the thread starts, so from the first read on a miss can only come
    // from an update in progress.
    list.upsert(state("u", 0, 0, {L"1"}));
    std::atomic<bool> done{false};
    std::thread dispatcher([&] {
        // The times rise from 1, so each state is newer than the stored one and really replaces
        // it; an equal time would be ignored and test nothing.
        for (int i = 1; i <= 20000; ++i)
            list.upsert(state("u", 0, i, {L"1"}));
        done = true;
    });
    int missing = 0;
    while (!done) {
        CState out;
        if (!list.getState(L"u", out))
            ++missing;
        // The count must be exactly 1 at every read. A 0 would show the moment between taking out
        // the old state and counting the new one, a 2 the reverse order. Both are added to
        // missing.
        if (list.countOnline(L"1") != 1)
            ++missing;
    }
    // Join comes before the checks because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program. For the same reason the loop
    // only counts its misses.
    dispatcher.join();
    QCOMPARE(missing, 0);
    CState out;
    QVERIFY(list.getState(L"u", out));
    QCOMPARE(out.time, 20000LL);
}

// Runs with a QCoreApplication and needs no display; QImage, used by the photo record, works
// without a GUI application.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
