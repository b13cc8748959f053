// Group shared files against the test server: the list request and its
// events (thumbnails held on disk told first and without the network, missing
// and unreadable ones downloaded, other types left alone, a failed
// download), a refused and a late answer, and the deletion through the
// command, which has posted its event when it returns.
#include <QTest>

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <memory>

#include "ModuleTestSupport.h"
#include "Orvel/business/BusCloudFile.h"
#include "Orvel/data/CloudFile.h"
#include "Orvel/data/Photo.h"
#include "PeerScript.h"
#include "PeerServices.h"

namespace {

// Runs the group file module inside one logged-in client against a scripted server and judges it
// by three things: the UI events recorded, the requests the server received, and the thumbnail
// files on disk. The login in initTestCase is shared by all the tests, so a test first marks the
// current event and request counts and then looks only at what came after them. Each list or
// deletion test uses a group id of its own, so files added for one do not show up in the list of
// another.
QByteArray pngOf(const QColor& colour, int width = 600, int height = 300) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Callers append a file name directly to this value, so it has to end with a slash.
QString thumbnailDir() {
    return toQString(CDataManager::instance()->config.paths.imgThumbnailDir);
}

}  // namespace

// Qt Test runs these slots in the order they are declared, with initTestCase before them, cleanup
// after each one and cleanupTestCase at the end.
class TestCloudFile : public QObject {
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test slots, so they may use m_registry and
    // m_files without testing them for null.
    void initTestCase() {
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_files = m_registry->busCloudFile();
        QVERIFY(m_files);
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }

    // Runs after a failed test too, so an answer scripted by one test does not reach the next.
    void cleanup() { m_peer.clearScript(); }

    void thumbnailPath() {
        // The extension keeps its case: "PNG" is not turned into "png".
        QCOMPARE(toQString(CBusCloudFile::thumbnailPath(L"f1", L"PNG")),
                 thumbnailDir() + QStringLiteral("f1.PNG"));
        // A file id from outside stays one name in the folder.
        const QString escaped = toQString(CBusCloudFile::thumbnailPath(L"../../x", L"png"));
        // Pasted in as it stands, the id would leave "../.." in the directory part and this
        // comparison would fail.
        QCOMPARE(QFileInfo(escaped).absolutePath() + "/", thumbnailDir());
    }

    void emptyGroup() {
        // Both marks are taken before the command, so nothing it causes can fall in front of them.
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        QJsonObject command = makeCommand(IC_getGroupFiles);
        command.insert("id", "g-empty");
        m_registry->dispatchCommand(command);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent).size(),
                                  std::size_t(1), 30000);
        // The whole data object is compared, so an added or missing key fails as well as a wrong
        // value.
        QCOMPARE(socketLines(m_peer, QStringLiteral("listGroupFile"), from)[0]
                     .message.value("data")
                     .toObject(),
                 (QJsonObject{{"groupId", "g-empty"}, {"start", 0}, {"limit", 1000}}));
        const SeenUiEvent event = m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent)[0];
        QCOMPARE(event.status, int(NS_SUCCESS));
        QCOMPARE(event.text1, QStringLiteral("g-empty"));
        QVERIFY(listIds(event).isEmpty());
    }

    // Pictures get thumbnails: one held is told first, without the network;
    // a missing one, and one held that is no picture, are downloaded and told
    // later; other files get none.
    void listWithThumbnails() {
        CPeerServices* services = m_peer.services();
        const QString held = services->addGroupFile("g-files", pngOf(Qt::red), "a.png", "png");
        // The upper-case extension is deliberate: the path check further down expects the
        // thumbnail to be saved as ".JPG".
        const QString missing = services->addGroupFile("g-files", pngOf(Qt::blue), "b.JPG", "JPG");
        const QString document =
            services->addGroupFile("g-files", QByteArray("hello"), "c.docx", "docx");
        const QString unreadable =
            services->addGroupFile("g-files", pngOf(Qt::green), "d.png", "png");
        // Written to the exact name the module looks for, the file id plus its extension, so this
        // thumbnail counts as held.
        QImage small(20, 10, QImage::Format_RGB32);
        small.fill(Qt::red);
        QVERIFY(small.save(thumbnailDir() + held + QStringLiteral(".png"), "PNG"));
        // The file exists but does not decode as an image, which shows that existence alone does
        // not make a thumbnail held.
        QFile junk(thumbnailDir() + unreadable + QStringLiteral(".png"));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a picture") > 0);
        // Closing flushes the bytes to disk before the request makes the module read the file.
        junk.close();

        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_files->requestGroupFiles(L"g-files");
        // Only the two downloads are waited for. The list and the held thumbnail are expected
        // earlier, so they must already be in the log by then.
        QTRY_VERIFY_WITH_TIMEOUT(
            eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent).contains(missing) &&
                eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent).contains(unreadable),
            30000);

        const auto lists = m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent);
        QCOMPARE(lists.size(), std::size_t(1));
        // The list keeps the order in which the files were added on the server.
        QCOMPARE(listIds(lists[0]), (QStringList{held, missing, document, unreadable}));
        const CDataList* list = lists[0].recordAs<CDataList>();
        const auto* first = dynamic_cast<const CCloudFile*>(list->elements[0]);
        QVERIFY(first);
        QCOMPARE(toQString(first->name), QStringLiteral("a.png"));
        QCOMPARE(toQString(first->ownerName), m_peer.data()->userName("u1002"));
        QVERIFY(first->length > 0);

        // The held thumbnail before the list, the downloaded ones after it (in
        // the order their downloads end).
        QStringList order;
        // Merges two event types into one sequence, for example held, "list", missing, unreadable,
        // so that their relative order can be checked.
        for (std::size_t i = firstEvent; i < m_ui->events.size(); ++i) {
            const SeenUiEvent& e = m_ui->events[i];
            if (e.type == NT_GROUP_FILE_LIST) {
                order << QStringLiteral("list");
            } else if (e.type == NT_GROUP_FILE_TRANSFER) {
                order << e.text1;
            }
        }
        QCOMPARE(order.mid(0, 2), (QStringList{held, QStringLiteral("list")}));
        // Compared as a set, because either download may finish first.
        QCOMPARE(QSet<QString>(order.begin() + 2, order.end()),
                 (QSet<QString>{missing, unreadable}));

        const QList<CPeerLine> downloads = httpLines(m_peer, "base/download.do", from);
        // Two requests for four files: neither the held picture nor the document was asked for.
        QCOMPARE(downloads.size(), 2);
        QSet<QString> downloaded;
        for (const CPeerLine& download : downloads) {
            downloaded << download.message.value("id").toString();
            QCOMPARE(download.message.value("s").toString(), QStringLiteral("1"));
        }
        QCOMPARE(downloaded, (QSet<QString>{missing, unreadable}));

        for (const SeenUiEvent& e : m_ui->ofType(NT_GROUP_FILE_TRANSFER, firstEvent)) {
            const CPhoto* photo = e.recordAs<CPhoto>();
            QVERIFY(photo);
            QCOMPARE(toQString(photo->id), e.text1);
            QVERIFY(!photo->image.isNull());
            // The source is 600 by 300 pixels, so an image passed on at full size fails here. At
            // the same 2:1 shape the largest that fits is 256 by 128.
            if (e.text1 == missing) {
                QCOMPARE(toQString(photo->path), thumbnailDir() + missing + ".JPG");
                QVERIFY(photo->image.width() <= 256 && photo->image.height() <= 128);
            }
        }
        // One event each for held, missing and unreadable. A picture told twice would make it
        // four.
        QCOMPARE(eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent).size(), 3);
        // The junk bytes were replaced on disk by a picture that decodes.
        QVERIFY(!QImage(thumbnailDir() + unreadable + ".png").isNull());
    }

    // A thumbnail the server cannot give posts nothing; the next list asks again.
    void failedThumbnail() {
        // The list names an id that was never added to the server, so the download that follows
        // has to fail.
        m_peer.setHandler(
            QStringLiteral("listGroupFile"), [](const QJsonObject& request, const QString&) {
                return answerTo(
                    request, QJsonObject{{"list", QJsonArray{QJsonObject{{"id", "no-such-file"},
                                                                         {"fileType", "png"}}}}});
            });
        // The second round shows that a failure is not remembered: the same id is requested again.
        for (int round = 0; round < 2; ++round) {
            const int from = m_peer.receivedCount();
            const std::size_t firstEvent = m_ui->events.size();
            m_files->requestGroupFiles(L"g-gone");
            // Counting from this round's mark keeps the first round's request from satisfying the
            // second wait.
            QVERIFY(m_peer.waitForRequest("base/download.do", 5000, nullptr, from));
            // Status 1 is the failed end here; the dropped download below ends with 0 once it has
            // succeeded.
            QTRY_COMPARE_WITH_TIMEOUT(m_files->transfers().status(L"no-such-file"), 1, 30000);
            // Delivers what is still queued, so that the missing event is really missing and not
            // just late.
            QVERIFY(flushUi(*m_ui));
            QVERIFY(eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent).isEmpty());
            QVERIFY(!QFile::exists(thumbnailDir() + QStringLiteral("no-such-file.png")));
        }
    }

    // A thumbnail whose first answer lost its link is tried again by itself
    // and told once it came; asked for while its download is on its way
    // (the list shown again), it is not fetched twice.
    void droppedThumbnailTriedAgain() {
        const QString file =
            m_peer.services()->addGroupFile("g-dropped", pngOf(Qt::cyan), "e.png", "png");
        // Set before the list is requested, so the download stays unanswered while the second list
        // request is made.
        m_peer.hold(QStringLiteral("base/download.do"));
        // Only one download is dropped; the next one is answered normally.
        m_peer.failDownloads(CPeerDownloadFailure::Drop, 1);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_files->requestGroupFiles(L"g-dropped");
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldRequests(QStringLiteral("base/download.do")), 1,
                                  30000);
        m_files->requestGroupFiles(L"g-dropped");
        // Both lists arrive while the download is still held, so the second one meets a transfer
        // that is under way.
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent).size(),
                                  std::size_t(2), 30000);
        m_peer.hold(QStringLiteral("base/download.do"), false);
        QTRY_VERIFY_WITH_TIMEOUT(
            eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent).contains(file), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_files->transfers().status(toUnicode(file)), 0, 30000);
        QStringList answers;
        for (const CPeerLine& line : httpLines(m_peer, "base/download.do", from)) {
            answers << line.answerCode;
        }
        // The dropped attempt and its retry make two requests. A separate fetch for the second
        // list would add a third entry.
        QCOMPARE(answers, QStringList({"dropped", "200"}));
        QCOMPARE(eventTexts(*m_ui, NT_GROUP_FILE_TRANSFER, firstEvent), QStringList{file});
    }

    // A refused answer tells the group and the reason; a late one, whose
    // request is gone, posts with an empty group id.
    void refusedAndLateAnswers() {
        m_peer.setHandler(QStringLiteral("listGroupFile"),
                          [](const QJsonObject& request, const QString&) {
                              return answerTo(request, QJsonValue(), QStringLiteral("0401"));
                          });
        std::size_t firstEvent = m_ui->events.size();
        m_files->requestGroupFiles(L"g-refused");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent).size(),
                                  std::size_t(1), 30000);
        SeenUiEvent event = m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent)[0];
        QCOMPARE(event.status, int(NS_FAILURE));
        QCOMPARE(event.text1, QStringLiteral("g-refused"));
        QCOMPARE(event.text2, QStringLiteral("服务器拒绝"));
        QVERIFY(!event.record);

        // A new mark, so the refused event above is not counted again.
        firstEvent = m_ui->events.size();
        // No request was sent under the id "q-gone", and the envelope itself carries no group id,
        // so the event has no group to name.
        m_peer.pushEnvelope(QStringLiteral("u1001"),
                            QJsonObject{{"type", "listGroupFile"},
                                        {"action", "response"},
                                        {"id", "q-gone"},
                                        {"code", "0000"},
                                        {"data", QJsonObject{{"list", QJsonArray{}}}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent).size(),
                                  std::size_t(1), 30000);
        event = m_ui->ofType(NT_GROUP_FILE_LIST, firstEvent)[0];
        QCOMPARE(event.status, int(NS_SUCCESS));
        QCOMPARE(event.text1, QString());
    }

    // "delFile" blocks for the HTTP exchange: its event is queued when it
    // returns. The id goes encoded, so it names no other file.
    void deletion() {
        const QString id = m_peer.services()->addGroupFile("g-del", "bytes", "f.txt", "txt");
        struct Step {
            QString asked;
            int status;
            QString text2;
        };
        // Sent raw, the first id would read as two id parameters that both name the real file. The
        // order matters: the second step succeeds only if the first left the file alone, and the
        // third finds it gone.
        const QList<Step> steps{{id + QStringLiteral("&id=") + id, NS_FAILURE, "文件不存在"},
                                {id, NS_SUCCESS, ""},
                                {id, NS_FAILURE, "文件不存在"}};
        for (const Step& step : steps) {
            const std::size_t firstEvent = m_ui->events.size();
            QJsonObject command = makeCommand(IC_delFile);
            command.insert("id", step.asked);
            m_registry->dispatchCommand(command);
            // One dispatch without waiting: an event queued after the command returned would be
            // missed and fail the count.
            CUIObserverManager::instance()->dispatch();
            const auto events = m_ui->ofType(NT_GROUP_FILE_DELETED, firstEvent);
            QCOMPARE(events.size(), std::size_t(1));
            QCOMPARE(events[0].status, step.status);
            // The event gives the id as it was asked for, not in its encoded form.
            QCOMPARE(events[0].text1, step.asked);
            QCOMPARE(events[0].text2, step.text2);
            QVERIFY(!events[0].record);
        }
    }

private:
    // Declared first and so destroyed last: the probe and the event log go before the server.
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusCloudFile* m_files = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
};

QTEST_MAIN(TestCloudFile)
#include "tst_cloudfile.moc"
