// The record base: copy and clear rules, cloning and freeing by type code, and
// the locked list of records.
#include <QTest>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "RecordsForTests.h"

// CTestPerson counts its living objects, and init() and cleanup() compare that count around each
// test, so a person leaked or freed twice fails the test that did it. Records made with new belong
// to the test until they are put into a list, which then owns them.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Must come first: cloneDataByType() gives null for a code with no registered class.
    void initTestCase() { registerTestRecords(); }
    void init() { m_aliveAtStart = CTestPerson::alive(); }
    // Runs after the test's own locals are gone, so only records that were really left behind are
    // counted.
    void cleanup() { QCOMPARE(CTestPerson::alive().load(), m_aliveAtStart); }

    void basicDataCopiesItsThreeFields() {
        CBasicData source;
        source.id = L"u1";
        source.name = L"张三";
        source.value = true;
        CBasicData target;
        QCOMPARE(target.value, false);
        target.copyFrom(source);
        QVERIFY(target.id == L"u1");
        QVERIFY(target.name == L"张三");
        QCOMPARE(target.value, true);
        // The base clear() leaves the id in place, unlike that of CTestPerson in the next test.
        target.clear();
        QVERIFY(target.id == L"u1");
    }

    // After clear() the type code, id, name and post are reset but value stays true. Such a record
    // can't be cloned until copyFrom() gives it a type again.
    void clearMakesARecordUntypedUntilCopied() {
        CTestPerson person;
        person.id = L"u1";
        person.name = L"n";
        person.value = true;
        person.post = new CDataBase();
        person.clear();
        QCOMPARE(person.typeCode, int(DataType::Untyped));
        QVERIFY(person.id.empty());
        QVERIFY(person.name.empty());
        QCOMPARE(person.value, true);
        QVERIFY(person.post == nullptr);

        CTestPerson source;
        source.id = L"u2";
        person.copyFrom(source);
        // The code comes back through the copy; nothing here sets it by hand.
        QCOMPARE(person.typeCode, int(DataType::User));
        QVERIFY(person.id == L"u2");
    }

    // asPerson picks the real class and typeCode the code written into it, so the two can
    // disagree. A clone needs both a registered code and an object of the class registered for it.
    void cloneByType_data() {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<bool>("asPerson");
        QTest::addColumn<bool>("cloned");
        QTest::newRow("registered class") << int(DataType::User) << true << true;
        QTest::newRow("cleared record") << int(DataType::Untyped) << true << false;
        QTest::newRow("bare record") << int(DataType::Untyped) << false << false;
        QTest::newRow("no class registered") << int(DataType::Message) << false << false;
        QTest::newRow("unused code 15") << 15 << false << false;
        QTest::newRow("negative code") << -1 << false << false;
        // A bare CDataBase that carries the User code is refused: the code alone is not believed.
        QTest::newRow("code of another class") << int(DataType::User) << false << false;
    }
    void cloneByType() {
        QFETCH(int, typeCode);
        QFETCH(bool, asPerson);
        QFETCH(bool, cloned);
        std::unique_ptr<CDataBase> record(asPerson ? static_cast<CDataBase*>(makePerson(L"u1", 30))
                                                   : new CDataBase());
        record->id = L"u1";
        // Overwritten after construction, because makePerson() and the constructor set a code of
        // their own.
        record->typeCode = typeCode;
        CDataBase* copy = cloneDataByType(record.get());
        QCOMPARE(copy != nullptr, cloned);
        if (copy) {
            auto* person = dynamic_cast<CTestPerson*>(copy);
            QVERIFY(person);
            QVERIFY(person->id == L"u1");
            QCOMPARE(person->age, 30);
            QCOMPARE(person->typeCode, typeCode);
        }
        // For the rows without a clone this passes null, which is accepted.
        deleteDataByType(copy);
        QVERIFY(cloneDataByType(nullptr) == nullptr);
    }

    void cloneIsDeep() {
        std::unique_ptr<CTestPerson> person(makePerson(L"u1", 3));
        person->post = new CDataBase();
        person->post->name = L"经理";
        CDataBase* copy = cloneDataByType(person.get());
        auto* clone = dynamic_cast<CTestPerson*>(copy);
        // The clone has to own a post of its own. If the pointer were merely copied, both persons
        // would hold the same object.
        QVERIFY(clone && clone->post && clone->post != person->post);
        QVERIFY(clone->post->name == L"经理");
        deleteDataByType(copy);
    }

    // Freeing must not depend on finding a class for the code; otherwise the rows "cleared" and 99
    // would leave the person alive.
    void deleteFreesEveryRecordEvenUntyped_data() {
        QTest::addColumn<int>("typeCode");
        QTest::newRow("typed") << int(DataType::User);
        QTest::newRow("cleared") << int(DataType::Untyped);
        QTest::newRow("code of no class") << 99;
    }
    void deleteFreesEveryRecordEvenUntyped() {
        QFETCH(int, typeCode);
        const int before = CTestPerson::alive();
        CTestPerson* person = makePerson(L"u1", 1);
        person->post = new CDataBase();
        // The untyped row goes through clear(), as in real use, instead of just having its code
        // changed.
        if (typeCode == DataType::Untyped) {
            person->clear();
        } else {
            person->typeCode = typeCode;
        }
        deleteDataByType(person);
        // Checked here as well as in cleanup(), so a failure points straight at the call above.
        QCOMPARE(CTestPerson::alive().load(), before);
        deleteDataByType(nullptr);
    }

    // User is already registered by initTestCase(), so its row also shows that registering a code
    // again is accepted.
    void registrationRefusesCodesOfTheCore_data() {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("user") << int(DataType::User) << true;
        QTest::newRow("app") << int(DataType::App) << true;
        QTest::newRow("list") << int(DataType::DataList) << false;
        QTest::newRow("15") << 15 << false;
        QTest::newRow("untyped") << int(DataType::Untyped) << false;
        QTest::newRow("negative") << -3 << false;
    }
    void registrationRefusesCodesOfTheCore() {
        QFETCH(int, typeCode);
        QFETCH(bool, accepted);
        // Registering App with the test person is harmless: no test clones an App.
        QCOMPARE(registerRecordType<CTestPerson>(typeCode), accepted);
        // The list type can't be registered from outside, yet it counts as registered: the core
        // sees to it itself.
        QVERIFY(isRecordTypeRegistered(DataType::DataList));
        QVERIFY(!isRecordTypeRegistered(DataType::Untyped));
    }

    // upsert() stores a copy and leaves the caller's record alone, which is why the unique_ptrs
    // here can still free theirs.
    void upsertReplacesInPlaceAndAppendsNewIds() {
        CDataList list;
        QCOMPARE(list.typeCode, int(DataType::DataList));
        std::unique_ptr<CTestPerson> a(makePerson(L"a", 1)), b(makePerson(L"b", 2)),
            a2(makePerson(L"a", 10, L"new")), c(makePerson(L"c", 3));
        list.upsert(*a);
        list.upsert(*b);
        list.upsert(*a2);
        list.upsert(*c);
        // Four calls but three elements: the second "a", with age 10, replaced the first at index
        // 0 instead of moving to the end.
        QCOMPARE(int(list.elements.size()), 3);
        QVERIFY(list.elements[0]->id == L"a");
        QVERIFY(list.elements[1]->id == L"b");
        QVERIFY(list.elements[2]->id == L"c");
        QCOMPARE(static_cast<CTestPerson*>(list.elements[0])->age, 10);
        QVERIFY(list.elements[0]->name == L"new");
        QVERIFY(list.elements[0] != a2.get());
    }

    // "abc", "ABC" and "abc " are three different ids: no folding of case, no trimming, and no
    // match on a prefix such as "ab".
    void upsertIdsAreComparedExactly() {
        CDataList list;
        std::unique_ptr<CTestPerson> lower(makePerson(L"abc", 1)), upper(makePerson(L"ABC", 2)),
            longer(makePerson(L"abc ", 3));
        list.upsert(*lower);
        list.upsert(*upper);
        list.upsert(*longer);
        QCOMPARE(int(list.elements.size()), 3);
        QVERIFY(list.find(L"ABC") == list.elements[1]);
        QVERIFY(list.find(L"ab") == nullptr);
    }

    void upsertOfAnUntypedRecordAddsNothing() {
        CDataList list;
        std::unique_ptr<CTestPerson> person(makePerson(L"u1", 1));
        person->clear();
        // clear() emptied the id too. It is set again so that the missing type is the only reason
        // left for the refusal.
        person->id = L"u1";
        list.upsert(*person);
        QVERIFY(list.elements.empty());
    }

    // The id "x" is taken by a person, so the team is dropped: it neither replaces the person nor
    // is appended under the same id.
    void upsertRefusesARecordOfAnotherClass() {
        CDataList list;
        std::unique_ptr<CTestPerson> person(makePerson(L"x", 5));
        list.upsert(*person);
        CTestTeam team;
        team.id = L"x";
        team.size = 9;
        list.upsert(team);
        QCOMPARE(int(list.elements.size()), 1);
        auto* kept = dynamic_cast<CTestPerson*>(list.elements[0]);
        QVERIFY(kept);
        QCOMPARE(kept->age, 5);
    }

    // Both calls return false when there is nothing to give and then leave the output record as it
    // was. getCopy() keeps the element in the list, while takeFirst() removes it, in the order of
    // insertion.
    void getCopyAndTakeFirst() {
        CDataList list;
        CTestPerson out;
        out.id = L"untouched";
        QVERIFY(!list.takeFirst(out));
        QVERIFY(!list.getCopy(L"a", out));
        QVERIFY(out.id == L"untouched");

        std::unique_ptr<CTestPerson> a(makePerson(L"a", 1)), b(makePerson(L"b", 2));
        list.upsert(*a);
        list.upsert(*b);
        QVERIFY(list.getCopy(L"b", out));
        QCOMPARE(out.age, 2);
        QCOMPARE(int(list.elements.size()), 2);

        QVERIFY(list.takeFirst(out));
        QVERIFY(out.id == L"a");
        QCOMPARE(out.age, 1);
        QCOMPARE(int(list.elements.size()), 1);
        QVERIFY(list.takeFirst(out));
        QVERIFY(out.id == L"b");
        QVERIFY(!list.takeFirst(out));
        QVERIFY(out.id == L"b");
    }

    void removeByIdRemovesTheFirstMatchOnly() {
        CDataList list;
        // Pushed directly, because upsert() would merge the two records with the id "a".
        list.elements.push_back(makePerson(L"a", 1));
        list.elements.push_back(makePerson(L"a", 2));
        list.elements.push_back(makePerson(L"b", 3));
        list.removeById(L"a");
        QCOMPARE(int(list.elements.size()), 2);
        // Age 2 is left at the front, so it was the earlier duplicate, age 1, that went.
        QCOMPARE(static_cast<CTestPerson*>(list.elements[0])->age, 2);
        list.removeById(L"zzz");
        QCOMPARE(int(list.elements.size()), 2);
    }

    // Copying a list onto another leaves the target's elements in place; cloning, tested next,
    // does the reverse and takes the elements without the fields.
    void listCopyFromTakesOnlyTheBaseFields() {
        CDataList source;
        source.id = L"src";
        source.name = L"源";
        source.value = true;
        source.elements.push_back(makePerson(L"a", 1));
        CDataList target;
        target.elements.push_back(makePerson(L"t", 7));
        // Set wrong on purpose, to show that copyFrom() restores the list's type code.
        target.typeCode = DataType::Untyped;
        target.copyFrom(source);
        QVERIFY(target.id == L"src");
        QVERIFY(target.name == L"源");
        QCOMPARE(target.value, true);
        QCOMPARE(target.typeCode, int(DataType::DataList));
        QCOMPARE(int(target.elements.size()), 1);
        QVERIFY(target.elements[0]->id == L"t");
    }

    void listCloneCopiesElementsButNotItsOwnFields() {
        CDataList source;
        source.id = L"src";
        source.name = L"n";
        source.value = true;
        source.elements.push_back(makePerson(L"a", 1));
        source.elements.push_back(new CDataBase());  // untyped: skipped
        source.elements.push_back(makePerson(L"b", 2));
        auto* inner = new CDataList();
        inner->elements.push_back(makePerson(L"c", 3));
        // From here on source owns the inner list and frees it with its other elements.
        source.elements.push_back(inner);

        CDataBase* copy = cloneDataByType(&source);
        auto* list = dynamic_cast<CDataList*>(copy);
        QVERIFY(list);
        QVERIFY(list->id.empty());
        QVERIFY(list->name.empty());
        QCOMPARE(list->value, false);
        QCOMPARE(list->typeCode, int(DataType::DataList));
        // Four elements go in and three come out. The skipped one leaves no gap, so the inner list
        // moves from index 3 to index 2.
        QCOMPARE(int(list->elements.size()), 3);
        QVERIFY(list->elements[0]->id == L"a");
        QVERIFY(list->elements[1]->id == L"b");
        QVERIFY(list->elements[0] != source.elements[0]);
        auto* innerCopy = dynamic_cast<CDataList*>(list->elements[2]);
        // The inner list is cloned as well, with its own element, and not shared.
        QVERIFY(innerCopy && innerCopy != inner);
        QCOMPARE(int(innerCopy->elements.size()), 1);
        deleteDataByType(copy);
    }

    void listClearKeepsItsTypeAndDestructorFreesElements() {
        const int before = CTestPerson::alive();
        auto* list = new CDataList();
        list->id = L"x";
        list->elements.push_back(makePerson(L"a", 1));
        list->elements.push_back(makePerson(L"b", 1));
        QCOMPARE(CTestPerson::alive() - before, 2);
        list->clear();
        QCOMPARE(CTestPerson::alive().load(), before);
        QCOMPARE(list->typeCode, int(DataType::DataList));
        // A list keeps its id and type when cleared, where CTestPerson loses both; only the
        // elements go.
        QVERIFY(list->id == L"x");
        // Filled again so that the destructor, and not clear(), has to free this one.
        list->elements.push_back(makePerson(L"c", 1));
        deleteDataByType(list);
        QCOMPARE(CTestPerson::alive().load(), before);
    }

    // Writers upsert and read their own ids while a reader takes from the
    // front: the four locked operations keep the list whole under concurrent
    // use, and every id ends up either taken or still listed.
    void lockedOperationsFromSeveralThreads() {
        CDataList list;
        const int writers = 4;
        const int perWriter = 500;
        std::atomic<bool> writing{true};
        // Only the reader thread touches seen and takenCount until it is joined, so they need no
        // lock.
        std::set<UnicodeString> seen;
        int takenCount = 0;
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&list, w, perWriter]() {
                for (int i = 0; i < perWriter; ++i) {
                    CTestPerson person;
                    // The writer's number makes ids unique across threads, as in "2-17".
                    person.id = std::to_wstring(w) + L"-" + std::to_wstring(i);
                    person.age = i;
                    list.upsert(person);
                    person.age = i + 1;
                    // Usually this updates the record in place. If the reader took it between the
                    // two calls, it is appended again, so one id can be taken twice.
                    list.upsert(person);
                    CTestPerson out;
                    // The result is ignored on purpose: the reader may already have taken the
                    // record.
                    list.getCopy(person.id, out);
                }
            });
        }
        std::thread reader([&]() {
            CTestPerson out;
            for (;;) {
                // The flag must be read before the take. Read after a failed take, it could turn
                // false just when the last record had been added, and the reader would leave that
                // record behind.
                const bool more = writing;
                if (list.takeFirst(out)) {
                    seen.insert(out.id);
                    ++takenCount;
                } else if (!more) {
                    break;
                }
            }
        });
        for (auto& t : threads) {
            t.join();
        }
        // Cleared only after all writers are joined, so a reader that sees false and finds the
        // list empty knows that nothing more will come.
        writing = false;
        reader.join();
        QVERIFY(list.elements.empty());
        // 4 writers with 500 ids each give 2000 different ids, and none may be lost.
        QCOMPARE(int(seen.size()), writers * perWriter);
        // An id is listed at most twice: once before and once after a take.
        QVERIFY(takenCount <= 2 * writers * perWriter);
    }

private:
    int m_aliveAtStart = 0;
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
