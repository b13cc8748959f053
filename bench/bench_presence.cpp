// Presence at the size of a large company: 50,000 users in 2,000 departments
// (one root, 40 departments of 49 sub-departments, 25 users in each).
//
//  - A "listOnline" answer listing all 50,000 states: parsed, handled by the
//    presence module (every state stored, the event list built) and event 30
//    delivered to a window; beside parsing the same JSON alone.
//  - 10,000 "status" pushes, each parsed, handled and its event 31
//    delivered; beside parsing the same 10,000 texts alone.
//  - 50,000 state look-ups and the online count of all 2,000 departments on
//    the stored states; beside the same number of look-ups in plain hashes.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Orvel/business/BusState.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/State.h"
#include "bench/LargeOrganisation.h"

namespace {

using namespace largeorg;
constexpr int kPushes = 10000;

struct Member {
    std::string id;
    std::string path;  // "root,top,sub": the departments from the company down
};

// Every user with the department path of the one department it is in.
std::vector<Member> organisation() {
    std::vector<Member> members;
    std::vector<std::string> departments;
    for (int t = 0; t < kTopDepartments; ++t) {
        const std::string top = "corp-1,d" + std::to_string(t);
        departments.push_back(top);
        for (int s = 0; s < kSubDepartments; ++s) {
            departments.push_back(top + ",d" + std::to_string(t) + "-" + std::to_string(s));
        }
    }
    int number = 0;
    for (const std::string& path : departments) {
        for (int i = 0; i < kUsersPerDepartment; ++i) {
            members.push_back({"u" + std::to_string(++number), path});
        }
    }
    return members;
}

// The department ids (the last id of each path), each once.
std::vector<UnicodeString> departmentIds(const std::vector<Member>& members) {
    std::vector<UnicodeString> out;
    for (std::size_t i = 0; i < members.size(); i += kUsersPerDepartment) {
        const std::string& path = members[i].path;
        out.push_back(toUnicode(QString::fromStdString(path.substr(path.rfind(',') + 1))));
    }
    return out;
}

std::string stateJson(const Member& member, bool online, long long time) {
    return R"({"userId":")" + member.id + R"(","path":[")" + member.path + R"("],"status":")" +
           (online ? "online" : "offline") + R"(","time":)" + std::to_string(time) + "}";
}

// Two users in three online, as an organisation in working hours.
std::string listOnlineAnswer(const std::vector<Member>& members) {
    std::string json =
        R"({"type":"listOnline","action":"response","id":"q1","code":"0000","msg":"","data":{"list":[)";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) {
            json += ',';
        }
        json += stateJson(members[i], i % 3 != 0, 1000);
    }
    return json + "]}}";
}

std::vector<std::string> statusPushes(const std::vector<Member>& members) {
    std::vector<std::string> pushes;
    for (int i = 0; i < kPushes; ++i) {
        const Member& member = members[(i * 7919) % members.size()];
        pushes.push_back(R"({"type":"status","action":"request","id":"p)" + std::to_string(i) +
                         R"(","data":)" + stateJson(member, i % 2 == 0, 2000 + i) + "}");
    }
    return pushes;
}

// The window side: counts the states it is given.
class PresenceWindow : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS, UnicodeString, UnicodeString,
                CDataBase* data) override {
        if (type == NT_STATES_LOADED) {
            states += int(static_cast<CDataList*>(data)->elements.size());
        } else if (type == NT_STATE_CHANGED) {
            ++states;
        }
    }
    long long states = 0;
};

struct Core {
    Core() {
        data = std::make_unique<CDataManager>();
        CDataManager::setInstance(data.get());
        ui = std::make_unique<CUIObserverManager>();
        window = std::make_unique<PresenceWindow>();
        module = std::make_unique<CBusState>();
    }
    std::unique_ptr<CDataManager> data;
    std::unique_ptr<CUIObserverManager> ui;
    std::unique_ptr<PresenceWindow> window;
    std::unique_ptr<CBusState> module;
};

// Made by main() after the application object, and gone before it.
Core* g_core = nullptr;

Core& core() {
    return *g_core;
}

const std::vector<Member>& members() {
    static const std::vector<Member> list = organisation();
    return list;
}

void BM_ListOnlineHandled(benchmark::State& state) {
    const std::string answer = listOnlineAnswer(members());
    Core& c = core();
    for (auto _ : state) {
        state.PauseTiming();
        c.data->clearStates();
        state.ResumeTiming();
        c.module->onOnlineList(parseJsonObject(answer));
        c.ui->dispatch();
    }
    state.counters["stored"] = double(c.data->states.size());
    state.counters["delivered"] = double(c.window->states);
}

void BM_ListOnlineParseOnly(benchmark::State& state) {
    const std::string answer = listOnlineAnswer(members());
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseJsonObject(answer));
    }
}

void BM_StatusPushesHandled(benchmark::State& state) {
    const std::vector<std::string> pushes = statusPushes(members());
    Core& c = core();
    for (auto _ : state) {
        state.PauseTiming();
        c.data->clearStates();
        state.ResumeTiming();
        for (const std::string& push : pushes) {
            c.module->onStatusPush(parseJsonObject(push));
        }
        c.ui->dispatch();
    }
    state.counters["pushes"] = kPushes;
}

void BM_StatusPushesParseOnly(benchmark::State& state) {
    const std::vector<std::string> pushes = statusPushes(members());
    for (auto _ : state) {
        for (const std::string& push : pushes) {
            benchmark::DoNotOptimize(parseJsonObject(push));
        }
    }
}

// Every user online in the store, as after a "listOnline" answer.
void fillStates(CDataManager& data) {
    data.clearStates();
    for (const Member& member : members()) {
        CState s;
        s.id = toUnicode(QString::fromStdString(member.id));
        s.paths.push_back(toUnicode(QString::fromStdString(member.path)));
        s.status = 0;
        s.time = 1;
        data.saveState(s);
    }
}

void BM_LookUpsInTheStore(benchmark::State& state) {
    Core& c = core();
    fillStates(*c.data);
    std::vector<UnicodeString> users;
    for (const Member& member : members()) {
        users.push_back(toUnicode(QString::fromStdString(member.id)));
    }
    const std::vector<UnicodeString> departments = departmentIds(members());
    long long online = 0;
    for (auto _ : state) {
        for (const UnicodeString& id : users) {
            CState out;
            online += c.data->getState(id, out) ? 1 : 0;
        }
        for (const UnicodeString& id : departments) {
            online += c.data->countOnlineInDepartment(id);
        }
    }
    benchmark::DoNotOptimize(online);
    state.counters["lookups"] = double(users.size() + departments.size());
}

// The same look-ups in plain hashes: the state copied out by id, the count
// read by department id.
void BM_LookUpsInPlainHashes(benchmark::State& state) {
    std::unordered_map<UnicodeString, CState> states;
    std::unordered_map<UnicodeString, int> counts;
    std::vector<UnicodeString> users;
    for (const Member& member : members()) {
        const UnicodeString id = toUnicode(QString::fromStdString(member.id));
        CState& s = states[id];
        s.id = id;
        s.paths.push_back(toUnicode(QString::fromStdString(member.path)));
        users.push_back(id);
    }
    const std::vector<UnicodeString> departments = departmentIds(members());
    for (const UnicodeString& id : departments) {
        counts[id] = kUsersPerDepartment;
    }
    long long online = 0;
    for (auto _ : state) {
        for (const UnicodeString& id : users) {
            CState out;
            const auto it = states.find(id);
            if (it != states.end()) {
                out.copyFrom(it->second);
                ++online;
            }
        }
        for (const UnicodeString& id : departments) {
            const auto it = counts.find(id);
            online += it == counts.end() ? 0 : it->second;
        }
    }
    benchmark::DoNotOptimize(online);
    state.counters["lookups"] = double(users.size() + departments.size());
}

}  // namespace

BENCHMARK(BM_ListOnlineHandled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListOnlineParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPushesHandled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPushesParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpsInTheStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpsInPlainHashes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The data manager lays out its folders under the data location: a
    // temporary one, so a run leaves nothing behind.
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    auto made = std::make_unique<Core>();
    g_core = made.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_core = nullptr;
    return 0;
}
