// An organisation of 50,000 users in 2,000 departments stored level by level
// through the store (each level its own transaction, users keeping their
// stored head stamp), and the root plus one full level read back; each beside
// plain SQLite on a raw file in the same run: the same rows inserted in one
// transaction, and the same selects.
//
// The tree: one root with 40 departments, each with 49 sub-departments; 25
// users in each of the 40 and in each of the 1,960 sub-departments.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "OrganisationTables.h"
#include "Orvel/data/store/DbSchema.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/data/User.h"
#include "bench/LargeOrganisation.h"

namespace {

using namespace largeorg;
// Department rows (the root too), user links and user rows.
constexpr int kRowsWritten = (kDepartments + 1) + kUsers + kUsers;

// The one id serves as the company's id, the root department's id and the corpId of the
// departments, so the company row and the root level refer to each other.
const wchar_t* const kRoot = L"corp-1";

// The running number makes the id, name, mobile and email distinct, while headImg repeats after 97
// users and md5 is the same throughout. One entrance and one position are filled in so that the
// two list columns have content to encode.
CUser makeUser(int number, const UnicodeString& departmentId) {
    CUser user;
    user.id = L"u" + std::to_wstring(number);
    user.name = L"用户" + std::to_wstring(number);
    user.headImg = L"h" + std::to_wstring(number % 97);
    user.mobile = L"1380000" + std::to_wstring(number);
    user.email = user.id + L"@example.invalid";
    user.md5 = L"0123456789abcdef0123456789abcdef";
    CEntrance company;
    company.id = kRoot;
    company.name = L"示例公司";
    user.entrances.push_back(company);
    CPosition post;
    post.name = L"工程师";
    post.corpId = kRoot;
    post.corpName = L"示例公司";
    post.departmentId = departmentId;
    post.departmentName = L"部门";
    user.positions.push_back(post);
    return user;
}

// Gives the department's own row only; makeLevels adds children and users afterwards. userCount is
// the fixed number per department and is not counted from the users list.
CDepartment makeDepartment(const UnicodeString& id, const UnicodeString& parentId, int sort) {
    CDepartment department;
    department.id = id;
    department.name = L"部门 " + id;
    department.corpId = kRoot;
    department.parentId = parentId;
    department.md5 = L"md5-" + id;
    department.userCount = kUsersPerDepartment;
    department.sort = sort;
    return department;
}

UnicodeString topId(int t) {
    return L"d" + std::to_wstring(t);
}

// The dot keeps ids apart: t=1, s=12 gives "d1.12" and t=11, s=2 gives "d11.2", which would both
// be "d112" without it.
UnicodeString subId(int t, int s) {
    return topId(t) + L"." + std::to_wstring(s);
}

// Every level as the organisation module receives it, root first.
std::vector<CDepartment> makeLevels() {
    // One entry per department, 1 + 40 + 1,960 = 2,001 in all. A department below the root appears
    // twice: as a bare child in its parent's entry, and as the head of its own entry, which
    // carries its users.
    std::vector<CDepartment> levels;
    // Runs on through both loops below, so no user id is used twice: the 40 upper departments take
    // 0 to 999 and the sub-departments 1,000 to 49,999.
    int userNumber = 0;
    CDepartment root = makeDepartment(kRoot, L"", 1);
    for (int t = 0; t < kTopDepartments; ++t) {
        root.children.push_back(makeDepartment(topId(t), kRoot, t));
    }
    // push_back copies the department, so its children must be complete before this point.
    levels.push_back(root);
    for (int t = 0; t < kTopDepartments; ++t) {
        CDepartment top = makeDepartment(topId(t), kRoot, t);
        for (int s = 0; s < kSubDepartments; ++s) {
            top.children.push_back(makeDepartment(subId(t, s), top.id, s));
        }
        for (int u = 0; u < kUsersPerDepartment; ++u) {
            top.users.push_back(makeUser(userNumber++, top.id));
        }
        levels.push_back(top);
    }
    // A second pass, so that the sub-departments follow after all 40 upper levels and a parent's
    // entry always precedes its child's. These entries have users but no children.
    for (int t = 0; t < kTopDepartments; ++t) {
        for (int s = 0; s < kSubDepartments; ++s) {
            CDepartment sub = makeDepartment(subId(t, s), topId(t), s);
            for (int u = 0; u < kUsersPerDepartment; ++u) {
                sub.users.push_back(makeUser(userNumber++, sub.id));
            }
            levels.push_back(sub);
        }
    }
    return levels;
}

// Built on the first call and kept until the program ends, so the reference stays valid. The write
// benchmarks call this once before their timed loop; otherwise the first iteration would also pay
// for making 50,000 users.
const std::vector<CDepartment>& levels() {
    static const std::vector<CDepartment> all = makeLevels();
    return all;
}

// Callers open their store first. The company goes in before the levels, and the levels follow in
// the root-first order of makeLevels.
void storeOrganisation(CSqlStore& store) {
    CEntrance company;
    company.id = kRoot;
    company.name = L"示例公司";
    COrganisationTables().replaceRootDepartments(std::vector<CEntrance>{company});
    for (const CDepartment& level : levels()) {
        COrganisationTables().replaceDepartmentLevel(level);
    }
}

std::string utf8(const UnicodeString& text) {
    return toUtf8(text);
}

// ---- Raw SQLite ----

class RawDatabase {
public:
    // WAL is chosen here, before any transaction begins, because SQLite cannot change the journal
    // mode inside one.
    explicit RawDatabase(const std::string& path) {
        sqlite3_open(path.c_str(), &m_db);
        exec("PRAGMA journal_mode=WAL");
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so users
    // of prepare() must finalize theirs before this object goes.
    ~RawDatabase() { sqlite3_close(m_db); }
    // The object owns its connection; a copy would close the same handle a second time.
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const std::string& sql) {
        sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The tables named in the SQL must already exist, since SQLite resolves them while compiling.
    // The -1 means the text is read up to its terminating zero. The caller owns the returned
    // statement.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        return statement;
    }

private:
    sqlite3* m_db = nullptr;
};

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because bytes is gone before
// the statement is stepped. The length is in bytes, not characters: two Chinese characters such as
// 用户 take six. Parameter indexes start at 1, and an empty text is bound as an empty string, not as
// NULL.
void bindText(sqlite3_stmt* statement, int index, const UnicodeString& text) {
    const std::string bytes = utf8(text);
    sqlite3_bind_text(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

// One step completes an insert, as it returns no rows. The reset makes the statement ready to be
// bound again; it keeps the old bindings, so callers bind each parameter anew for the next row.
void runAndReset(sqlite3_stmt* statement) {
    sqlite3_step(statement);
    sqlite3_reset(statement);
}

// The same rows the store writes, with the same list columns, in one
// transaction through three prepared statements.
void rawInsertOrganisation(RawDatabase& db) {
    // The tables as the store makes them, their indexes too: an index is
    // written with every row, so a baseline without them writes less than
    // "the same rows" cost.
    db.exec(utf8(DbSchema::createDepartments));
    db.exec(utf8(DbSchema::indexDepartmentsParent));
    db.exec(utf8(DbSchema::createDepartmentUser));
    db.exec(utf8(DbSchema::indexDepartmentUser));
    db.exec(utf8(DbSchema::createUsers));
    // Prepared only now that the tables exist, and once each, so that compiling the SQL is not
    // repeated for each row.
    sqlite3_stmt* department = db.prepare(
        "insert into Departments (id,name,corpId,parentId,md5,userCount,sort) values "
        "(?,?,?,?,?,?,?)");
    sqlite3_stmt* link =
        db.prepare("insert into DepartmentUser (departmentId,userId,sort) values (?,?,?)");
    sqlite3_stmt* user = db.prepare(
        "insert or replace into Users (id,name,headImg,headImg2,mobile,telephone,email,signature,"
        "md5,sex,isTop,topTime,qq,weiXin,idNumber,entrances,positions,talk1,right1,open1,group1,"
        "room) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Without an open transaction SQLite would commit each insert on its own, about 102,000 times.
    db.exec("BEGIN");
    auto writeDepartment = [&](const CDepartment& d) {
        bindText(department, 1, d.id);
        bindText(department, 2, d.name);
        bindText(department, 3, d.corpId);
        bindText(department, 4, d.parentId);
        bindText(department, 5, d.md5);
        sqlite3_bind_int(department, 6, d.userCount);
        sqlite3_bind_int(department, 7, d.sort);
        runAndReset(department);
    };
    // The root is nobody's child, so it is written here. The other 2,000 departments are reached
    // through their parents' children lists, which is why the loop does not write the level
    // itself.
    writeDepartment(levels().front());
    for (const CDepartment& level : levels()) {
        for (const CDepartment& child : level.children) {
            writeDepartment(child);
        }
        // Restarts at 0 for each department; the reading select orders a department's users by
        // this value.
        int position = 0;
        for (const CUser& u : level.users) {
            bindText(link, 1, level.id);
            bindText(link, 2, u.id);
            sqlite3_bind_int(link, 3, position++);
            runAndReset(link);
            // In the order of the first nine columns of the insert, so texts[i] belongs to
            // parameter i + 1.
            const UnicodeString texts[] = {u.id,        u.name,  u.headImg,   u.headImg2, u.mobile,
                                           u.telephone, u.email, u.signature, u.md5};
            for (int i = 0; i < 9; ++i) {
                bindText(user, i + 1, texts[i]);
            }
            sqlite3_bind_int(user, 10, u.sex);
            sqlite3_bind_int(user, 11, u.isTop);
            sqlite3_bind_int(user, 12, u.topTime);
            bindText(user, 13, u.qq);
            bindText(user, 14, u.weiXin);
            bindText(user, 15, u.idNumber);
            bindText(user, 16, COrganisationTables::entrancesColumn(u.entrances));
            bindText(user, 17, COrganisationTables::positionsColumn(u.positions));
            // Parameters 18 to 21 are talk1, right1, open1 and group1.
            for (int i = 18; i <= 21; ++i) {
                sqlite3_bind_int(user, i, 1);
            }
            bindText(user, 22, u.room);
            runAndReset(user);
        }
    }
    db.exec("COMMIT");
    sqlite3_finalize(department);
    sqlite3_finalize(link);
    sqlite3_finalize(user);
}

// Returns the number of rows read and leaves the statement reset; finalizing it is left to the
// caller.
int stepAll(sqlite3_stmt* statement) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Touch every column, as a reader does.
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        }
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

// The selects of the store's readers: a department row, its users, its
// children.
int rawReadLevel(RawDatabase& db, const std::string& id) {
    // Each select has a single parameter, the department's id, so one bind call fits all three.
    // For "d0" they give 1 + 25 + 49 = 75 rows, for the root 1 + 0 + 40 = 41.
    static const char* const kSql[] = {
        "select * from Departments where id=?",
        "select * from Users,DepartmentUser as d where d.departmentId=? and id==d.userId ORDER "
        "BY d.sort asc",
        "select * from Departments where parentId=? ORDER BY sort asc"};
    int rows = 0;
    for (const char* sql : kSql) {
        sqlite3_stmt* statement = db.prepare(sql);
        sqlite3_bind_text(statement, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
        rows += stepAll(statement);
        sqlite3_finalize(statement);
    }
    return rows;
}

// Counts as rawReadLevel does, the department itself plus its users and children, so that the row
// rates of both read benchmarks can be compared.
int countRows(const CDepartment& department) {
    return 1 + int(department.users.size()) + int(department.children.size());
}

// ---- Benchmarks ----

void BM_StoreOrganisationLevelByLevel(benchmark::State& state) {
    QTemporaryDir dir;
    CSqlStore store;
    levels();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new file name for each iteration (store0.db, store1.db), so each one writes into an
        // empty database; opening it is kept out of the timing.
        store.open(toUnicode(dir.filePath(QString("store%1.db").arg(run++))));
        state.ResumeTiming();
        storeOrganisation(store);
    }
    store.close();
    // The counter takes the rows of one iteration; the library multiplies them by the iteration
    // count and divides by the measured time.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kRowsWritten), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["levels"] = double(levels().size());
}

void BM_BaselineRawInsertOneTransaction(benchmark::State& state) {
    QTemporaryDir dir;
    levels();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new file here too: the plain inserts must not meet the rows of the previous iteration.
        auto db = std::make_unique<RawDatabase>(
            dir.filePath(QString("raw%1.db").arg(run++)).toStdString());
        state.ResumeTiming();
        rawInsertOrganisation(*db);
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kRowsWritten), benchmark::Counter::kIsIterationInvariantRate);
}

// Root (its users and its 40 departments) and the full first level: each of
// the 40 departments with its 25 users and 49 sub-departments.
void BM_ReadRootAndFirstLevel(benchmark::State& state) {
    QTemporaryDir dir;
    CSqlStore store;
    store.open(toUnicode(dir.filePath("read.db")));
    storeOrganisation(store);
    int rows = 0;
    for (auto _ : state) {
        // Reset in each iteration, so that after the loop it holds the rows of a single pass, as
        // the rate counter below expects.
        rows = 0;
        std::vector<CDepartment> roots;
        COrganisationTables().getRootDepartments(roots);
        for (const CDepartment& root : roots) {
            rows += countRows(root);
            for (const CDepartment& top : root.children) {
                CDepartment level;
                // The root's children supply only the ids; each department's users and
                // sub-departments come from a read of its own.
                COrganisationTables().getDepartment(top.id, level);
                rows += countRows(level);
            }
        }
        benchmark::DoNotOptimize(rows);
    }
    store.close();
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rows"] = double(rows);
}

void BM_BaselineRawReadRootAndFirstLevel(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("raw-read.db").toStdString();
    {
        // The file the store writes, read without it.
        CSqlStore store;
        // The inner scope closes the store before the raw connection opens the same file, and
        // filling it stays outside the timed loop.
        store.open(toUnicode(QString::fromStdString(path)));
        storeOrganisation(store);
        store.close();
    }
    RawDatabase db(path);
    int rows = 0;
    for (auto _ : state) {
        // The root's 41 rows and 40 times 75 make 3,041 rows per iteration.
        rows = rawReadLevel(db, utf8(kRoot));
        for (int t = 0; t < kTopDepartments; ++t) {
            rows += rawReadLevel(db, utf8(topId(t)));
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rows"] = double(rows);
}

}  // namespace

// The writing runs are held to two iterations, as each one builds a whole database; the reading
// ones let the library choose the count.
BENCHMARK(BM_StoreOrganisationLevelByLevel)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BaselineRawInsertOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadRootAndFirstLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRawReadRootAndFirstLevel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The SQL module finds its SQLite driver through the application object.
    QCoreApplication app(argc, argv);
    // Runs once, before any benchmark opens a store.
    CSqlStore::setup();
    // Takes the library's own flags out of argv, so what remains is unknown to it and ends the
    // program with 1 below.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
