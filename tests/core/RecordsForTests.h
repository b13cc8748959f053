#pragma once
// Small record classes standing in for the data layer's records in the core's
// tests: they count their live instances so tests can see what is freed.
#include <atomic>

#include "Orvel/core/DataBase.h"
#include "Orvel/core/DataList.h"

// A record with one sub-record it owns, like a user with its companies.
class CTestPerson : public CDataBase {
public:
    CTestPerson() {
        typeCode = DataType::User;
        ++alive();
    }
    ~CTestPerson() override {
        delete post;
        --alive();
    }
    CTestPerson(const CTestPerson&) = delete;
    CTestPerson& operator=(const CTestPerson&) = delete;

    void copyFrom(const CBasicData& source) override {
        if (&source == this) {
            return;
        }
        clear();
        CDataBase::copyFrom(source);
        if (const auto* other = dynamic_cast<const CTestPerson*>(&source)) {
            age = other->age;
            if (other->post) {
                post = new CDataBase();
                post->copyFrom(*other->post);
            }
        }
    }
    void clear() override {
        CDataBase::clear();
        delete post;
        post = nullptr;
    }

    static std::atomic<int>& alive() {
        static std::atomic<int> count{0};
        return count;
    }

    int age = 0;
    CDataBase* post = nullptr;
};

// A record of another class (type code 1) that keeps its base fields on clear.
class CTestTeam : public CDataBase {
public:
    CTestTeam() { typeCode = DataType::Group; }
    void copyFrom(const CBasicData& source) override {
        CDataBase::copyFrom(source);
        if (const auto* other = dynamic_cast<const CTestTeam*>(&source)) {
            size = other->size;
        }
    }
    void clear() override { size = 0; }
    int size = 0;
};

inline void registerTestRecords() {
    registerRecordType<CTestPerson>(DataType::User);
    registerRecordType<CTestTeam>(DataType::Group);
}

inline CTestPerson* makePerson(const wchar_t* id, int age, const wchar_t* name = L"") {
    auto* person = new CTestPerson();
    person->id = id;
    person->name = name;
    person->age = age;
    return person;
}
