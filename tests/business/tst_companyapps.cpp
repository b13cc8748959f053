// Company applications against the test server: the request address, the
// judgement of an answer as a table, the app list (stored, in order, empty,
// repeated ids, refused, unreachable, two requests in order) and one app's
// data (its icon asked for, an empty app, an unknown app).
#include <QTest>

#include <memory>

#include "ClosedPort.h"
#include "ModuleTestSupport.h"
#include "Orvel/business/BusApp.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/business/RequestData.h"
#include "Orvel/data/App.h"
#include "PeerServices.h"

namespace {

// Checks how company app requests are addressed, how their answers are judged and what the UI is
// then told. Two tables call the static functions checkResult and requestUrl directly; the other
// tests send real requests from one shared logged-in client to a scripted server and read the
// events that follow. Tests that change the login options or the ticket put the old values back,
// because the later tests use the same session.
const QString kListPath = QStringLiteral("api/v2/company_app/mobile_company_app_list");
const QString kWebAppPath = QStringLiteral("api/v2/company_app/get_web_app");

// The hash is made from the id alone ("a1" gives "m-a1"), so two entries with the same id differ
// only in their name.
QJsonObject appJson(const QString& id, const QString& name) {
    return QJsonObject{{"appId", id}, {"appName", name}, {"fileMd5", "m-" + id}};
}

}  // namespace

class TestCompanyApps : public QObject {
    Q_OBJECT

private slots:
    // The client logs in once for all the tests. m_data is kept because several of them read
    // stored apps or swap the login options through it.
    void initTestCase() {
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_apps = m_registry->busApp();
        QVERIFY(m_apps);
        m_data = CDataManager::instance();
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }

    void cleanup() { m_peer.clearScript(); }

    // Each row gives a transport result, the parsed answer and the expected error text, where an
    // empty text means that the answer is accepted.
    void checkResult_data() {
        QTest::addColumn<int>("transport");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("error");
        const QJsonObject data{{"companyApp", QJsonArray{}}};
        // The answer itself is good, so the error can only come from the non-zero transport
        // result.
        QTest::newRow("transport failure")
            << 7 << QJsonObject{{"code", 0}, {"data", data}} << "通讯错误!";
        QTest::newRow("code 0 with data") << 0 << QJsonObject{{"code", 0}, {"data", data}} << "";
        // The text "0000" is accepted just like the number 0.
        QTest::newRow("code as the text 0000")
            << 0 << QJsonObject{{"code", "0000"}, {"data", data}} << "";
        // A missing code counts as success, and an empty data object is enough.
        QTest::newRow("no code") << 0 << QJsonObject{{"data", QJsonObject{}}} << "";
        // Valid data does not rescue a refused code; the server's msg is passed on as the error.
        QTest::newRow("code other than 0 with msg")
            << 0 << QJsonObject{{"code", 3}, {"msg", "无权访问"}, {"data", data}} << "无权访问";
        QTest::newRow("code other than 0 without msg")
            << 0 << QJsonObject{{"code", 3}, {"data", data}} << "未知错误！";
        QTest::newRow("no data") << 0 << QJsonObject{{"code", 0}} << "服务器返回缺少DATA数据!";
        QTest::newRow("data not an object")
            << 0 << QJsonObject{{"code", 0}, {"data", QJsonArray{}}} << "服务器返回缺少DATA数据!";
        // With no code to refuse it, an empty body gets as far as the data check and is reported
        // as missing data.
        QTest::newRow("empty body") << 0 << QJsonObject{} << "服务器返回缺少DATA数据!";
    }
    void checkResult() {
        QFETCH(int, transport);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, error);
        QCOMPARE(toQString(CBusApp::checkResult(transport, answer)), error);
    }

    // The address: the app base, the path, ticket, mac, from=pc, the
    // department and the parameters in key order; "&" when a "?" is there.
    void requestUrl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("tail");
        QTest::newRow("list") << "http://apps.local/" << 0 << "qm"
                              << "http://apps.local/" + kListPath +
                                     "?ticket=T&mac=M&from=pc&"
                                     "refDeptId=qm";
        // An empty department still leaves "refDeptId=" in the address, and the "&" inside the
        // value becomes %26 so that it cannot split the parameter.
        QTest::newRow("web app with its parameter")
            << "http://apps.local/" << 1 << ""
            << "http://apps.local/" + kWebAppPath +
                   "?ticket=T&mac=M&from=pc&refDeptId=&appId=a%26b&zz=1";
        // The path goes straight after "p=" and the rest joins with "&", as the base already has a
        // "?". The space in "d 1" becomes %20.
        QTest::newRow("base with a query") << "http://apps.local/x.do?k=1&p=" << 0 << "d 1"
                                           << "http://apps.local/x.do?k=1&p=" + kListPath +
                                                  "&ticket=T&mac=M&from=pc&refDeptId=d%201";
    }
    void requestUrl() {
        QFETCH(QString, base);
        QFETCH(int, type);
        QFETCH(QString, param);
        QFETCH(QString, tail);
        // The options and the ticket belong to the live session, so both are saved before being
        // replaced by fixed values.
        const CLoginOptions saved = m_data->getLoginOptions();
        const UnicodeString ticket = m_data->getTicket();
        CLoginOptions options = saved;
        options.appUrl = toUnicode(base);
        m_data->setLoginOptions(options);
        m_data->setTicket(L"T");
        CRequestData request;
        request.type = type;
        request.param = toUnicode(param);
        // Given out of order on purpose: "zz" comes first here, yet the expected address has appId
        // before it.
        if (type == 1) {
            request.parameters = {{L"zz", L"1"}, {L"appId", L"a&b"}};
        }
        const QString url = toQString(CBusAppBase::requestUrl(request));
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the next tests with the changed address.
        m_data->setLoginOptions(saved);
        m_data->setTicket(ticket);
        // The mac differs from machine to machine, so the placeholder "mac=M" is replaced by the
        // configured one before comparing.
        QCOMPARE(url,
                 QString(tail).replace("mac=M", "mac=" + toQString(m_data->config.deviceInfo.mac)));
    }

    // No answer is scripted here, so the list comes from the test server's own data.
    void appList() {
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestAppList(L"qm");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_APP_LIST, firstEvent).size(), std::size_t(1),
                                  30000);
        const SeenUiEvent event = m_ui->ofType(NT_APP_LIST, firstEvent)[0];
        QCOMPARE(event.status, int(NS_SUCCESS));
        QCOMPARE(listIds(event), (QStringList{"app-oa", "app-news", "app-hr"}));
        const QList<CPeerLine> sent = httpLines(m_peer, kListPath, from);
        // One call sends exactly one list request.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("refDeptId").toString(), QStringLiteral("qm"));
        QCOMPARE(sent[0].message.value("from").toString(), QStringLiteral("pc"));
        QCOMPARE(sent[0].userId, QStringLiteral("u1001"));
        // The apps are also kept in the data manager, where they can be looked up by id apart from
        // the event.
        CApp stored;
        QVERIFY(m_data->getApp(L"app-news", stored));
        QCOMPARE(toQString(stored.name), QStringLiteral("公司新闻"));
        QCOMPARE(stored.status, 1);
        QVERIFY(stored.isVisible);
        // The app centre asks for the icons itself.
        QVERIFY(httpLines(m_peer, QStringLiteral("icons"), from).isEmpty());
    }

    // Scripted list answers.
    void appListAnswers_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty list")
            << QJsonObject{{"code", 0}, {"data", QJsonObject{{"companyApp", QJsonArray{}}}}} << 2
            << "" << QStringList{} << QStringList{};
        // A value of the wrong type is read as an empty list and still succeeds, unlike an answer
        // without data.
        QTest::newRow("companyApp not an array")
            << QJsonObject{{"code", 0}, {"data", QJsonObject{{"companyApp", "x"}}}} << 2 << ""
            << QStringList{} << QStringList{};
        // The entries a1, a2, a1 give the ids a1, a2. The second a1 keeps the first position but
        // brings its own name, so the names are 甲二 and 乙.
        QTest::newRow("repeated id: first place, later fields")
            << QJsonObject{{"code", 0},
                           {"data", QJsonObject{{"companyApp", QJsonArray{appJson("a1", "甲"),
                                                                          appJson("a2", "乙"),
                                                                          appJson("a1", "甲二")}}}}}
            << 2 << "" << QStringList{"a1", "a2"} << QStringList{"甲二", "乙"};
        QTest::newRow("numeric code refused")
            << QJsonObject{{"code", 500}, {"msg", "服务暂不可用"}} << 0 << "服务暂不可用"
            << QStringList{} << QStringList{};
        QTest::newRow("numeric code without msg")
            << QJsonObject{{"code", 500}} << 0 << "未知错误！" << QStringList{} << QStringList{};
        QTest::newRow("no data") << QJsonObject{{"code", 0}} << 0 << "服务器返回缺少DATA数据!"
                                 << QStringList{} << QStringList{};
    }
    void appListAnswers() {
        QFETCH(QJsonObject, answer);
        QFETCH(int, status);
        QFETCH(QString, text2);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        // The answer is captured by value, so the handler does not depend on this function's
        // locals.
        m_peer.setHandler(kListPath,
                          [answer](const QJsonObject&, const QString&) { return answer; });
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestAppList(L"qm");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_APP_LIST, firstEvent).size(), std::size_t(1),
                                  30000);
        const SeenUiEvent event = m_ui->ofType(NT_APP_LIST, firstEvent)[0];
        QCOMPARE(event.status, status);
        QCOMPARE(event.text1, QString());
        QCOMPARE(event.text2, text2);
        QCOMPARE(listIds(event), ids);
        // With true as its second argument listIds returns the names instead of the ids.
        QCOMPARE(listIds(event, true), names);
        // Only an accepted answer carries a record, even when its list is empty; a refused one has
        // none.
        QCOMPARE(bool(event.record), status == 2);
    }

    // Requests queued quickly are sent one after the other, answered in order.
    void requestsInOrder() {
        // The refusal repeats the department as its msg, so each failure event shows which request
        // it answers.
        m_peer.setHandler(kListPath, [](const QJsonObject& query, const QString&) {
            return QJsonObject{{"code", 1}, {"msg", query.value("refDeptId").toString()}};
        });
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestAppList(L"d1");
        m_apps->requestAppList(L"d2");
        m_apps->requestAppList(L"d3");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_APP_LIST, firstEvent).size(), std::size_t(3),
                                  30000);
        // The last argument selects text2, where the repeated department arrives.
        QCOMPARE(eventTexts(*m_ui, NT_APP_LIST, firstEvent, true), (QStringList{"d1", "d2", "d3"}));
    }

    void unreachable() {
        // Supplies a local port number for an address that cannot be reached, so the request fails
        // in transport and not through a server's answer.
        ClosedPort closed;
        QVERIFY(closed.port() > 0);
        const CLoginOptions saved = m_data->getLoginOptions();
        CLoginOptions options = saved;
        options.appUrl = toUnicode(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port()));
        m_data->setLoginOptions(options);
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestWebApp(L"app-oa");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_WEB_APP_DATA, firstEvent).size(), std::size_t(1),
                                  30000);
        // Put back only after the event has come, so the request cannot pick up the working
        // address, and before the checks, which may leave the function early.
        m_data->setLoginOptions(saved);
        const SeenUiEvent event = m_ui->ofType(NT_WEB_APP_DATA, firstEvent)[0];
        QCOMPARE(event.status, int(NS_FAILURE));
        QCOMPARE(event.text1, QStringLiteral("app-oa"));
        // The same text that checkResult gives for a failed transport. The event still names the
        // app, although no answer brought its id.
        QCOMPARE(event.text2, QStringLiteral("通讯错误!"));
    }

    // One app's data: stored, told with the asked id, and its icon fetched.
    void webApp() {
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestWebApp(L"app-hr");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_WEB_APP_DATA, firstEvent).size(), std::size_t(1),
                                  30000);
        const SeenUiEvent event = m_ui->ofType(NT_WEB_APP_DATA, firstEvent)[0];
        QCOMPARE(event.status, int(NS_SUCCESS));
        QCOMPARE(event.text1, QStringLiteral("app-hr"));
        const CApp* app = event.recordAs<CApp>();
        QVERIFY(app);
        QCOMPARE(toQString(app->name), QStringLiteral("人事服务"));
        QCOMPARE(httpLines(m_peer, kWebAppPath, from)[0].message.value("appId").toString(),
                 QStringLiteral("app-hr"));
        // The icon is told by an event of its own, separate from the app data, so it needs its own
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            eventTexts(*m_ui, NT_HEAD_IMAGE_READY, firstEvent).contains(QStringLiteral("app-hr")),
            30000);
        // One icon request for one app, while the list test above expects none.
        QCOMPARE(httpLines(m_peer, QStringLiteral("icons"), from).size(), 1);
    }

    void webAppAnswers_data() {
        QTest::addColumn<QJsonObject>("answer");  // empty: the server's own
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("text2");
        // Its empty answer column leaves the server unscripted, so the refusal is the server's
        // own.
        QTest::newRow("unknown app") << QJsonObject{} << "app-none" << true << "应用不存在";
        // The code and data are good, but there is no app inside: neither a success nor a failure
        // is told.
        QTest::newRow("empty app posts nothing")
            << QJsonObject{{"code", 0}, {"data", QJsonObject{{"companyApp", QJsonObject{}}}}}
            << "app-oa" << false << "";
        QTest::newRow("app not an object posts nothing")
            << QJsonObject{{"code", 0}, {"data", QJsonObject{{"companyApp", QJsonArray{}}}}}
            << "app-oa" << false << "";
    }
    void webAppAnswers() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, appId);
        QFETCH(bool, posted);
        QFETCH(QString, text2);
        // An empty object stands for "no script"; setting it as a handler would send an empty body
        // instead.
        if (!answer.isEmpty()) {
            m_peer.setHandler(kWebAppPath,
                              [answer](const QJsonObject&, const QString&) { return answer; });
        }
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_apps->requestWebApp(toUnicode(appId));
        // Makes sure the request went out before the thread count is read, so a count of 0 means
        // finished and not yet to begin.
        QVERIFY(m_peer.waitForRequest(kWebAppPath, 5000, nullptr, from));
        QTRY_COMPARE_WITH_TIMEOUT(m_apps->runningThreads(), 0, 30000);
        // Once the worker has ended, anything it posted is at most queued. Flushing delivers it,
        // so the count below is final for the rows that expect no event.
        QVERIFY(flushUi(*m_ui));
        const auto events = m_ui->ofType(NT_WEB_APP_DATA, firstEvent);
        QCOMPARE(events.size(), std::size_t(posted ? 1 : 0));
        if (posted) {
            QCOMPARE(events[0].status, int(NS_FAILURE));
            QCOMPARE(events[0].text1, appId);
            QCOMPARE(events[0].text2, text2);
        }
    }

private:
    // Members are destroyed in reverse order, so the server outlives the probe and the event log.
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusApp* m_apps = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
};

// The class is defined in this source file, so its moc output has to be included after it for the
// slots to be found.
QTEST_MAIN(TestCompanyApps)
#include "tst_companyapps.moc"
