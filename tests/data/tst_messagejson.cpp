// Message contents to and from JSON, and server message objects read into
// messages. Each case is a file under tests/data/json/message/ holding the
// input and the expected record (see RecordDump.h for the record's form).
#include <QTest>

#include <QTemporaryDir>

#include "DataManager.h"
#include "MessageJson.h"
#include "RecordDump.h"
#include "Utility.h"

namespace {

// QIRO_SOURCE_DIR is a macro set by the build and is joined to the literal at compile time, so the
// cases are found from any working directory.
QString caseFolder() {
    return QStringLiteral(QIRO_SOURCE_DIR "/tests/data/json/message");
}

}  // namespace

class TestMessageJson : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cases_data();
    void cases();
    void parsingReplacesTheContent();
    void writtenTextOfLargeNumbers();

private:
    // Declared before the manager, so the directory is destroyed after it and outlives the
    // database opened inside.
    QTemporaryDir m_dir;
    std::unique_ptr<CDataManager> m_manager;
};

void TestMessageJson::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(CSqlStore::setup());
    m_manager = std::make_unique<CDataManager>();
    // The global instance is a plain pointer; m_manager keeps the ownership.
    CDataManager::setInstance(m_manager.get());
    QVERIFY(m_manager->store.open(toUnicode(m_dir.filePath("Qiro.db"))));
}

// The reverse of the setup: the store is closed first, and the global pointer is cleared before
// the manager it points to is destroyed.
void TestMessageJson::cleanupTestCase() {
    m_manager->store.close();
    CDataManager::setInstance(nullptr);
    m_manager.reset();
}

void TestMessageJson::cases_data() {
    RecordDump::addCaseRows(caseFolder());
}

// Each case file names the function it is for, and the branch decides which of its other keys are
// read.
void TestMessageJson::cases() {
    QFETCH(QString, path);
    const QJsonObject test = RecordDump::readCase(path);
    // An empty object means that the file gave no usable JSON; the path in the message tells which
    // one.
    QVERIFY2(!test.isEmpty(), qPrintable(path));
    const QString function = test.value("function").toString();

    if (function == "parseMsgAttachJson") {
        CMsgAttachBase* content =
            parseMsgAttachJson(test.value("input").toObject(), test.value("msgType").toInt());
        QVERIFY(content);
        // Both results are taken while the content lives, so it can be freed before the
        // comparisons.
        const QJsonValue read = RecordDump::attach(content);
        const QJsonObject written = msgAttachToJson(*content);
        deleteMsgAttach(content);
        RecordDump::checkCase(path, test, "expected", read);
        // Written back, the content gives this object.
        RecordDump::checkCase(path, test, "written", written);
    } else if (function == "msgAttachToJson") {
        CMsgAttachBase* content = RecordDump::loadAttach(test.value("record").toObject());
        const QJsonObject written = msgAttachToJson(*content);
        deleteMsgAttach(content);
        RecordDump::checkCase(path, test, "expected", written);
    } else if (function == "parseMessageJson") {
        // parseMessageJson is not handed a user, so the case's own user is set on the manager
        // before the call.
        CUser user;
        user.id = toUnicode(test.value("currentUser").toString());
        user.name = toUnicode(test.value("currentUserName").toString());
        m_manager->setCurrentUser(user);
        CMessage message;
        // "before" fills the message first, so a case can show which old values parsing replaces
        // and which it leaves.
        RecordDump::loadMessage(test.value("before").toObject(), message);
        parseMessageJson(test.value("input").toObject(), message);
        RecordDump::checkCase(path, test, "expected", RecordDump::message(message));
    } else {
        // A misspelt function name has to fail, or the case would pass with nothing checked.
        QFAIL(qPrintable(path + ": unknown function " + function));
    }
}

void TestMessageJson::parsingReplacesTheContent() {
    // A message parsed twice holds the second content only; the first one is
    // freed (the sanitizer builds would report a leak otherwise).
    CMessage message;
    parseMessageJson(parseJsonObject(UnicodeString(LR"({"msgType":2,"message":{"txt":"a"}})")),
                     message);
    parseMessageJson(parseJsonObject(UnicodeString(LR"({"msgType":9,"message":{}})")), message);
    QVERIFY(dynamic_cast<CMsgShake*>(message.attach));
    QCOMPARE(toQString(message.attach->text), QStringLiteral("[抖动]"));
}

void TestMessageJson::writtenTextOfLargeNumbers() {
    // Sizes beyond 32 bits and millisecond publication times are written out
    // whole, although reading them back gives 0.
    CMsgFile file;
    file.length = 3000000000.0;
    file.text = L"big.iso";
    // The whole text is compared. QJsonObject keeps its keys sorted, which makes the order
    // certain, and the content's text is written as "title".
    QCOMPARE(toQString(jsonToText(msgAttachToJson(file))),
             QStringLiteral(R"({"attachExt":"","attachId":"","length":3000000000,"md5":"",)"
                            R"("title":"big.iso"})"));
    CMsgRichTextLink link;
    CRichLinkItem item;
    item.pubtime = 1700000000123.0;
    link.items.push_back(item);
    const QString written = toQString(jsonToText(msgAttachToJson(link)));
    QVERIFY2(written.contains(QStringLiteral("\"pubtime\":1700000000123")), qPrintable(written));
    // 1700000000123 is far above 2147483647, the largest 32-bit int, so the time comes back as 0.
    CMsgAttachBase* back = parseMsgAttachJson(parseJsonObject(toUnicode(written)), MsgTypeRichLink);
    QCOMPARE(static_cast<CMsgRichTextLink*>(back)->items.at(0).pubtime, 0.0);
    deleteMsgAttach(back);
}

QTEST_GUILESS_MAIN(TestMessageJson)
#include "tst_messagejson.moc"
