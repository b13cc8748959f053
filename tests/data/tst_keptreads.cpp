// Reads while the store refused the user's deletes and a downloaded file's
// path (kept, CKeptWrites): every read of texts gives the conversation as
// the user left it. A text whose delete is kept is not given, and the read
// takes as many others in its place, from the right end (the newest before
// an anchor, the oldest after it); the file's path is the text's. A page
// costs what it reads: the rows it shows and the hidden ones that fall in
// it, each looked up once, however many deletes are kept elsewhere.
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

#include <sys/file.h>

#include "MessageTables.h"
#include "DataManager.h"
#include "DeferredFileSync.h"
#include "MsgAttach.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

namespace {

const UnicodeString kConversation = L"u-peer";

// "t2,t5:/p": each text's id, and its file's path when it has one.
QString described(const CDataList& list) {
    QStringList out;
    for (const CDataBase* element : list.elements) {
        const auto* text = static_cast<const CMessage*>(element);
        const UnicodeString path = text->attach ? text->attach->attachPath : UnicodeString();
        out << toQString(text->id) + (path.empty() ? QString() : ":" + toQString(path));
    }
    return out.join(QLatin1Char(','));
}

}  // namespace

class TestKeptReads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(CSqlStore::setup()); }

    // t1 … t6 at 1 … 6 ms, t2 and t4 pictures; the store refuses the deletes
    // of t3, t4 and t6 and the path of t5's file.
    void init() {
        m_data = std::make_unique<CDataManager>();
        // A new user each time: the data root outlives a run.
        QVERIFY(m_data->config.switchUser(
            toUnicode(QStringLiteral("kept-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))));
        QVERIFY(m_data->store.open(m_data->config.paths.dbFile));
        for (int i = 1; i <= 6; ++i) {
            std::unique_ptr<CMessage> text =
                peerText(kConversation, QStringLiteral("t%1").arg(i), i, true);
            if (i == 2 || i == 4) {
                deleteMsgAttach(text->attach);
                auto* picture = new CMsgImg;
                picture->attachId = toUnicode(QStringLiteral("p%1").arg(i));
                picture->attachExt = L"png";
                text->attach = picture;
            }
            QVERIFY(m_data->saveMessage(*text));
        }
        // The user's file of kept writes, as at a login.
        m_data->redoKeptWrites();
        CSqlConnection::setStoreFaultsForTests(true, true);
        // Refused by the store, held by the file: done as the user sees it.
        for (const wchar_t* id : {L"t3", L"t4", L"t6"}) {
            QVERIFY(m_data->deleteLocalMessage(kConversation, id));
        }
        QVERIFY(m_data->setMessageAttachPath(kConversation, L"t5", L"/p"));
        QCOMPARE(m_data->keptWrites.waiting().size(), std::size_t(4));
        CSqlConnection::setStoreFaultsForTests(false);
    }

    void cleanup() {
        CSqlConnection::setStoreFaultsForTests(false);
        m_data.reset();
    }

    void readsGiveWhatTheUserLeft_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the newest page") << "page"
                                         << "t2,t5:/p";
        QTest::newRow("the page before t5") << "page t5"
                                            << "t1,t2";
        QTest::newRow("search") << "search"
                                << "t1,t5:/p";
        QTest::newRow("a day") << "day"
                               << "t2,t5:/p";
        QTest::newRow("older than t5") << "older t5"
                                       << "t1,t2";
        QTest::newRow("the oldest") << "older"
                                    << "t1,t2";
        QTest::newRow("newer than t1") << "newer t1"
                                       << "t2,t5:/p";
        QTest::newRow("the newest") << "newer"
                                    << "t2,t5:/p";
        QTest::newRow("around t5") << "around t5"
                                   << "t1,t2,t5:/p";
        QTest::newRow("the last text") << "last"
                                       << "t5:/p";
        QTest::newRow("a deleted text by its id") << "lookup t3"
                                                  << "";
        QTest::newRow("a text by its id") << "lookup t5"
                                          << "t5:/p";
        QTest::newRow("the picture before t5") << "picture t5"
                                               << "t2";
    }
    void readsGiveWhatTheUserLeft() {
        QFETCH(QString, read);
        QFETCH(QString, shown);
        const QString verb = read.section(QLatin1Char(' '), 0, 0);
        const UnicodeString anchor = toUnicode(read.section(QLatin1Char(' '), 1));
        CDataList list;
        const auto one = [&list](const std::function<bool(CMessage&)>& get) {
            auto text = std::make_unique<CMessage>();
            if (get(*text)) {
                list.elements.push_back(text.release());
            }
        };
        const int belong = ConversationUser;
        if (verb == QLatin1String("page")) {
            m_data->loadMessagesBefore(kConversation, anchor, belong, 2, list);
        } else if (verb == QLatin1String("search")) {
            m_data->searchMessages(list, kConversation, belong, L"tt", 2);
        } else if (verb == QLatin1String("day")) {
            m_data->loadMessagesOfDay(list, kConversation, belong, 0, 2, 0);
        } else if (verb == QLatin1String("older") || verb == QLatin1String("newer")) {
            m_data->loadMessagesBeside(list, kConversation, belong, anchor,
                                       verb == QLatin1String("older"), 2, 0);
        } else if (verb == QLatin1String("around")) {
            m_data->loadMessagesAround(list, kConversation, belong, anchor, 4);
        } else if (verb == QLatin1String("last")) {
            one([&](CMessage& out) { return m_data->getLastMessage(kConversation, belong, out); });
        } else if (verb == QLatin1String("lookup")) {
            one([&](CMessage& out) {
                return m_data->getMessage(kConversation, anchor, belong, out);
            });
            QCOMPARE(m_data->messageExists(kConversation, anchor), !shown.isEmpty());
        } else if (verb == QLatin1String("picture")) {
            one([&](CMessage& out) {
                return m_data->getAdjacentImage(kConversation, anchor, belong, true, out);
            });
        }
        QCOMPARE(described(list), shown);
    }

    // Once the store takes them, the store itself shows the same.
    void doneAgainTheStoreShowsTheSame() {
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList list;
        m_data->loadMessagesBefore(kConversation, UnicodeString(), ConversationUser, 10, list);
        QCOMPARE(described(list), QStringLiteral("t1,t2,t5:/p"));
        QVERIFY(m_data->messageTables.isMessageDeleted(kConversation, L"t6"));
    }

    // Each write of the user's the store refuses: held by the kept writes'
    // file, it is done as the reads show it and says so; when the file
    // cannot take it (another process holds it), it says it was not done
    // and the reads show nothing of it.
    void writesSayWhetherAnythingHoldsThem_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("fileTakes");
        for (const char* write : {"delete", "withdrawal", "path", "request", "answer"}) {
            QTest::addRow("%s, held by the file", write) << write << true;
            QTest::addRow("%s, the file refuses", write) << write << false;
        }
    }
    void writesSayWhetherAnythingHoldsThem() {
        QFETCH(QString, write);
        QFETCH(bool, fileTakes);
        CHello asked;
        asked.id = L"u-asker";
        asked.mesSvrId = L"fr-1";
        asked.time = 1717300000000;
        asked.message = L"想加你为好友";
        QVERIFY(m_data->saveHello(asked));
        QTemporaryDir other;
        QFile holder(other.filePath(QStringLiteral("keptwrites.db")));
        if (!fileTakes) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
            QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
            m_data->keptWrites.open(toUnicode(holder.fileName()));
            QVERIFY(!m_data->keptWrites.hasRoom());
        }
        CSqlConnection::setStoreFaultsForTests(true, true);
        bool done = false;
        if (write == QLatin1String("delete")) {
            done = m_data->deleteLocalMessage(kConversation, L"t1");
        } else if (write == QLatin1String("withdrawal")) {
            CMessage marker;
            marker.id = L"w1";
            marker.time = 7;
            marker.belong = ConversationUser;
            marker.des = false;
            marker.sourceId = L"u-me";
            marker.targetId = kConversation;
            auto* content = new CMsgTurnback;
            content->id = L"t1";
            marker.attach = content;
            done = m_data->saveWithdrawal(marker);
        } else if (write == QLatin1String("path")) {
            done = m_data->setMessageAttachPath(kConversation, L"t2", L"/q");
        } else if (write == QLatin1String("request")) {
            CHello hello;
            hello.copyFrom(asked);
            hello.id = L"u-new";
            hello.mesSvrId = L"fr-2";
            done = m_data->saveHello(hello);
        } else {
            done = m_data->setHelloStatus(L"u-asker", 1);
        }
        CSqlConnection::setStoreFaultsForTests(false);
        QCOMPARE(done, fileTakes);

        CMessage text;
        const bool t1Shown = m_data->getMessage(kConversation, L"t1", ConversationUser, text);
        const bool t2Shown = m_data->getMessage(kConversation, L"t2", ConversationUser, text);
        const bool hidden =
            write == QLatin1String("delete") || write == QLatin1String("withdrawal");
        QCOMPARE(t1Shown, !(hidden && done));
        QVERIFY(t2Shown);
        QCOMPARE(toQString(text.attach->attachPath),
                 write == QLatin1String("path") && done ? QStringLiteral("/q") : QString());
        std::vector<CHello> hellos;
        m_data->getHellos(hellos);
        QStringList listed;
        for (const CHello& hello : hellos) {
            listed << QStringLiteral("%1/%2").arg(toQString(hello.id)).arg(hello.status);
        }
        QStringList expected{QStringLiteral("u-asker/%1").arg(write == "answer" && done ? 1 : 0)};
        if (write == QLatin1String("request") && done) {
            expected << QStringLiteral("u-new/0");
        }
        listed.sort();
        QCOMPARE(listed, expected);
    }

    // 4,000 texts of one chat, 2,000 of whose deletes the store refused;
    // the newest page of 20, and the page of 20 before the newest 1,000.
    void pageReadsWhatItShows_data() {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("mostRows");
        // Hidden rows in the page are read and made up for; the reads grow
        // by the share shown, so at most twice what the page spans.
        QTest::newRow("the oldest 2,000 deleted") << "oldest"
                                                  << ""
                                                  << "t3981..t4000" << 20;
        QTest::newRow("every other deleted") << "odd"
                                             << ""
                                             << "t3962..t4000/2" << 2 * 40;
        QTest::newRow("the newest 2,000 deleted") << "newest"
                                                  << ""
                                                  << "t1981..t2000" << 2 * 2020;
        QTest::newRow("the oldest 2,000 deleted, a page before t3001") << "oldest"
                                                                       << "t3001"
                                                                       << "t2981..t3000" << 20;
        QTest::newRow("every other deleted, a page before t3001") << "odd"
                                                                  << "t3001"
                                                                  << "t2962..t3000/2" << 2 * 40;
    }
    void pageReadsWhatItShows() {
        QFETCH(QString, deleted);
        QFETCH(QString, anchor);
        QFETCH(QString, shown);
        QFETCH(int, mostRows);
        const UnicodeString chat = L"u-many";
        QVERIFY(m_data->beginTransaction());
        for (int i = 1; i <= 4000; ++i) {
            QVERIFY(m_data->saveMessage(*peerText(chat, manyId(i), 1000 + i, true)));
        }
        QVERIFY(m_data->commitTransaction());
        CSqlConnection::setStoreFaultsForTests(true, true);
        for (int i = 1; i <= 4000; ++i) {
            const bool hide = deleted == QLatin1String("oldest")   ? i <= 2000
                              : deleted == QLatin1String("newest") ? i > 2000
                                                                   : i % 2 == 1;
            if (hide) {
                roomAhead();
                QVERIFY(m_data->deleteLocalMessage(chat, toUnicode(manyId(i))));
            }
        }
        CSqlConnection::setStoreFaultsForTests(false);
        QVERIFY(m_data->keptWrites.waiting().size() >= 2000);

        const CKeptWrites::ReadCost before = m_data->keptWrites.readCost();
        CDataList page;
        QVERIFY(m_data->loadMessagesBefore(chat, toUnicode(anchor.isEmpty() ? QString() : anchor),
                                           ConversationUser, 20, page));
        const CKeptWrites::ReadCost after = m_data->keptWrites.readCost();
        QCOMPARE(described(page), expand(shown));
        const quint64 rows = after.rows - before.rows;
        QVERIFY2(rows <= quint64(mostRows), qPrintable(QString::number(rows)));
        // One look-up a row, not one a kept record.
        QCOMPARE(after.lookups - before.lookups, rows);
    }

private:
    static QString manyId(int number) {
        return QStringLiteral("t%1").arg(number, 4, 10, QLatin1Char('0'));
    }
    // "t0001..t0003" (every one) or "t0001..t0005/2" (every other).
    static QString expand(const QString& range) {
        const QStringList ends = range.section(QLatin1Char('/'), 0, 0).split(QStringLiteral(".."));
        const int step =
            range.contains(QLatin1Char('/')) ? range.section(QLatin1Char('/'), 1).toInt() : 1;
        QStringList ids;
        for (int i = ends.value(0).mid(1).toInt(); i <= ends.value(1).mid(1).toInt(); i += step) {
            ids << manyId(i);
        }
        return ids.join(QLatin1Char(','));
    }
    // The kept writes' file grows in rounds of syncs, a round after few of
    // its slots are free: one runs here when that is so.
    void roomAhead() {
        if (m_data->keptWrites.freeSlots() >= CKeptWrites::kRoomMargin) {
            return;
        }
        QTemporaryFile changed;
        QVERIFY(changed.open());
        CDeferredFileSync::instance().markReplaced(changed.fileName());
        CDeferredFileSync::instance().syncNow();
        QVERIFY(m_data->keptWrites.freeSlots() >= CKeptWrites::kRoomMargin);
    }

    std::unique_ptr<CDataManager> m_data;
};

QTEST_GUILESS_MAIN(TestKeptReads)
#include "tst_keptreads.moc"
