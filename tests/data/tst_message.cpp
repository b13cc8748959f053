// Messages and their contents: conversation rules, type texts, copies and
// clones of contents, and where a content's local file lies.
#include <QTest>

#include <memory>

#include "AppPaths.h"
#include "DataList.h"
#include "FileComponent.h"
#include "Message.h"
#include "Session.h"

namespace {

// Returned by value, so a test can change its copy without touching the others, as the one that
// clears imgDir does. The folders end in a slash, which the expected paths count on:
// "/data/u1/img/" and "f1.jpg" give "/data/u1/img/f1.jpg". All four differ, so a path built from
// the wrong one fails the comparison.
CAppPaths testFolders() {
    CAppPaths folders;
    folders.imgDir = L"/data/u1/img/";
    folders.imgThumbnailDir = L"/data/u1/img_thumbnail/";
    folders.audioDir = L"/data/u1/audio/";
    folders.videoDir = L"/data/u1/video/";
    return folders;
}

// Gets the class that belongs to a type number by cloning a plain base that carries just that
// number, so the table-driven tests need no switch over classes. A number without a class of its
// own, such as 11, comes back as a plain content that keeps the number. The result is a new object
// owned by the caller; the tests hand it to message.attach.
CMsgAttachBase* newContent(int msgType) {
    CMsgAttachBase base;
    base.msgType = msgType;
    return cloneMsgAttach(&base);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row and reads its columns with QFETCH; the
// column names and types of the two must agree.
class TestMessage : public QObject {
    Q_OBJECT

private slots:
    // A belong of 4 is the number parseConversationType gives for a text it does not know. Zero
    // would already mean a one-to-one conversation, so a message nobody has filled in can be told
    // from a real one.
    void newMessageHasItsStartValues() {
        CMessage message;
        QCOMPARE(message.typeCode, int(DataType::Message));
        QCOMPARE(message.belong, 4);
        QCOMPARE(message.status, 0);
        QCOMPARE(message.isContinuity, 0);
        QCOMPARE(message.time, qint64(0));
        QCOMPARE(message.des, false);
        QVERIFY(message.attach == nullptr);

        // The two flags of a session start differently: disturb is true and top is false, so code
        // that fills a session by hand cannot take both to be off.
        CSession session;
        QCOMPARE(session.typeCode, int(DataType::Session));
        QCOMPARE(session.belong, 4);
        QCOMPARE(session.disturb, true);
        QCOMPARE(session.top, false);
    }

    // The "expected" column names the side whose id and name stand for the conversation. The
    // sender's side is right when the message was received and is not a group's. In a group the
    // source is just the member who wrote, so a received group message with belong 1 goes by its
    // target, "g1".
    void conversationOfAMessage_data() {
        QTest::addColumn<bool>("received");
        QTest::addColumn<int>("belong");
        QTest::addColumn<QString>("expected");
        QTest::newRow("received one-to-one") << true << 0 << "source";
        QTest::newRow("received group") << true << 1 << "target";
        QTest::newRow("sent one-to-one") << false << 0 << "target";
        QTest::newRow("sent group") << false << 1 << "target";
        // With belong still at 4 a received message goes by its sender, as in a one-to-one
        // conversation: being a group is the exception, not being a user.
        QTest::newRow("received, type not set") << true << 4 << "source";
        QTest::newRow("received notice") << true << 3 << "source";
    }

    // Both sides are filled with different values, so an id taken from one side and a name from
    // the other would fail.
    void conversationOfAMessage() {
        QFETCH(bool, received);
        QFETCH(int, belong);
        QFETCH(QString, expected);
        CMessage message;
        message.sourceId = L"alice";
        message.sourceName = L"爱丽丝";
        message.targetId = L"g1";
        message.targetName = L"项目组";
        message.des = received;
        message.belong = belong;
        if (expected == "source") {
            QVERIFY(message.conversationId() == L"alice");
            QVERIFY(message.conversationName() == L"爱丽丝");
        } else {
            QVERIFY(message.conversationId() == L"g1");
            QVERIFY(message.conversationName() == L"项目组");
        }
    }

    // Case is ignored, but the text has to match as a whole: " user" is not trimmed and gives 4,
    // the same as an empty text or another word.
    void parseConversationType_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("user") << "user" << 0;
        QTest::newRow("group in capitals") << "GROUP" << 1;
        QTest::newRow("system mixed case") << "System" << 2;
        QTest::newRow("appremind") << "appremind" << 3;
        QTest::newRow("appremind mixed case") << "AppReMind" << 3;
        QTest::newRow("empty") << "" << 4;
        QTest::newRow("other word") << "friend" << 4;
        QTest::newRow("with a space") << " user" << 4;
    }

    void parseConversationType() {
        QFETCH(QString, text);
        QFETCH(int, type);
        // The leading :: is needed. Inside the class the bare name finds this slot, which takes no
        // arguments, and not the function under test.
        QCOMPARE(::parseConversationType(toUnicode(text)), type);
    }

    // The way back from number to text. A number outside 0 to 3 gives an empty text and no error;
    // for 4 this closes the circle, since the empty text is parsed as 4 again.
    void conversationTypeName_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "user";
        QTest::newRow("1") << 1 << "group";
        QTest::newRow("2") << 2 << "system";
        QTest::newRow("3") << 3 << "appremind";
        QTest::newRow("not set") << 4 << "";
        QTest::newRow("negative") << -1 << "";
    }

    void conversationTypeName() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(toQString(::conversationTypeName(type)), text);
    }

    // cloneMsgAttach gets a base pointer, so it has to find the class to build by itself. Each
    // part fills a field of the derived class and looks for it after a dynamic_cast: a clone cut
    // down to the base would fail the cast, and one of the right class with the copy left out
    // would fail the field.
    void cloneKeepsTheClassAndItsFields() {
        CMsgImg img;
        img.attachId = L"f1";
        img.text = L"[图片]";
        img.md5 = L"abc";
        img.length = 1234;
        img.attachExt = L"png";
        img.attachPath = L"/tmp/a.png";
        img.thumbw = 120;
        img.thumbh = 80;
        std::unique_ptr<CMsgAttachBase> copy(cloneMsgAttach(&img));
        auto* copiedImg = dynamic_cast<CMsgImg*>(copy.get());
        QVERIFY(copiedImg);
        QVERIFY(copiedImg->attachId == L"f1" && copiedImg->text == L"[图片]");
        QVERIFY(copiedImg->md5 == L"abc" && copiedImg->attachExt == L"png");
        QVERIFY(copiedImg->attachPath == L"/tmp/a.png");
        // The length is a floating-point number, hence 1234.0: QCOMPARE wants both of its sides to
        // have one type.
        QCOMPARE(copiedImg->length, 1234.0);
        QCOMPARE(copiedImg->thumbw, 120);
        QCOMPARE(copiedImg->thumbh, 80);

        CMsgPosition position;
        position.lo = 116.397128;
        position.la = 39.916527;
        position.text = L"北京";
        std::unique_ptr<CMsgAttachBase> positionCopy(cloneMsgAttach(&position));
        auto* copiedPosition = dynamic_cast<CMsgPosition*>(positionCopy.get());
        QVERIFY(copiedPosition);
        // QCOMPARE allows doubles a small relative difference, so this does not ask for equal
        // bits.
        QCOMPARE(copiedPosition->lo, 116.397128);
        QCOMPARE(copiedPosition->la, 39.916527);

        CMsgAudio audio;
        audio.voicelength = 7;
        std::unique_ptr<CMsgAttachBase> audioCopy(cloneMsgAttach(&audio));
        QCOMPARE(dynamic_cast<CMsgAudio*>(audioCopy.get())->voicelength, 7);

        CMsgVideo video;
        video.movielength = 42;
        std::unique_ptr<CMsgAttachBase> videoCopy(cloneMsgAttach(&video));
        QCOMPARE(dynamic_cast<CMsgVideo*>(videoCopy.get())->movielength, 42);

        CMsgTurnback turnback;
        turnback.id = L"m9";
        std::unique_ptr<CMsgAttachBase> turnbackCopy(cloneMsgAttach(&turnback));
        QVERIFY(dynamic_cast<CMsgTurnback*>(turnbackCopy.get())->id == L"m9");
    }

    // 11 has no content class. The clone still keeps the number, the id, the text and the length,
    // so a message of an unknown type can be copied and shown with its placeholder text.
    void cloneOfAnUnknownTypeIsAPlainContent() {
        CMsgAttachBase odd;
        odd.msgType = 11;
        odd.attachId = L"x";
        odd.text = L"[暂不支持该类型的信息！]";
        odd.length = 5;
        std::unique_ptr<CMsgAttachBase> copy(cloneMsgAttach(&odd));
        QVERIFY(copy);
        QCOMPARE(copy->msgType, 11);
        QVERIFY(copy->attachId == L"x");
        QVERIFY(copy->text == L"[暂不支持该类型的信息！]");
        QCOMPARE(copy->length, 5.0);
        // Null is a valid input for both functions: cloning it gives null and freeing it does
        // nothing. The last call has no check around it, since returning at all is what it has to
        // show.
        QVERIFY(cloneMsgAttach(nullptr) == nullptr);
        deleteMsgAttach(nullptr);
    }

    void contentOfAChangedTypeIsFreedAsItsOwnClass() {
        // A base copy may give a content another class's type; freeing it
        // must not take it for that class.
        CMsgAttachBase linkType;
        linkType.msgType = MsgTypeRichLink;
        CMsgAttachBase* img = new CMsgImg();
        // The qualified name picks the base's copyFrom, which takes over the base fields and with
        // them msgType. The object itself stays a CMsgImg that now carries the number of a rich
        // link.
        img->CMsgAttachBase::copyFrom(linkType);
        QCOMPARE(img->msgType, int(MsgTypeRichLink));
        // Cloning goes by the number, so the result is a CMsgRichTextLink. The image has no items
        // to copy, and the clone's list must therefore be empty and not be read from an object
        // that is no rich link.
        std::unique_ptr<CMsgAttachBase> clone(cloneMsgAttach(img));
        QVERIFY(dynamic_cast<CMsgRichTextLink*>(clone.get()));
        QVERIFY(dynamic_cast<CMsgRichTextLink*>(clone.get())->items.empty());
        // Freed through the base pointer while number and class disagree; the object must be
        // destroyed as the CMsgImg it was made as.
        deleteMsgAttach(img);
    }

    void copiedRichLinkItemsAreIndependent() {
        // The messages live on the heap so that the test can end each one at a chosen point with
        // reset() and then read the copy made from it.
        auto source = std::make_unique<CMessage>();
        auto* link = new CMsgRichTextLink();
        for (int i = 0; i < 3; ++i) {
            CRichLinkItem item;
            item.title = L"标题" + std::to_wstring(i);
            item.url = L"http://127.0.0.1/" + std::to_wstring(i);
            item.width = i;
            link->items.push_back(item);
        }
        // From here the message owns the content; link is just a second pointer to it and ends
        // with source.
        source->attach = link;

        auto target = std::make_unique<CMessage>();
        target->copyFrom(*source);
        auto* copied = dynamic_cast<CMsgRichTextLink*>(target->attach);
        QVERIFY(copied);
        QVERIFY(copied != link);
        QCOMPARE(int(copied->items.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(copied->items[std::size_t(i)].title == L"标题" + std::to_wstring(i));
            QCOMPARE(copied->items[std::size_t(i)].width, i);
        }

        // This frees the link and its three items. Items shared between the two messages would be
        // gone now, so the reads below need strings that belong to the copy.
        source.reset();
        QCOMPARE(int(copied->items.size()), 3);
        QVERIFY(copied->items[2].url == L"http://127.0.0.1/2");

        // A copy of a copy has to be just as independent: target ends before the items of third
        // are counted.
        auto third = std::make_unique<CMessage>();
        third->copyFrom(*target);
        target.reset();
        QCOMPARE(int(dynamic_cast<CMsgRichTextLink*>(third->attach)->items.size()), 3);
    }

    void copyReplacesTheTargetsContent() {
        CMessage source;
        source.id = L"m1";
        source.sourceId = L"a";
        source.sourceName = L"A";
        source.targetId = L"b";
        source.targetName = L"B";
        // Larger than 32 bits can hold, so a time narrowed on its way through copyFrom would show.
        source.time = 1700000000123;
        source.des = true;
        source.status = 2;
        source.belong = 0;
        source.isContinuity = 1;
        auto* text = new CMsgText();
        text->text = L"你好";
        source.attach = text;

        CMessage target;
        // The target starts with a content of another class. Copying fields into it would keep a
        // CMsgImg, so copyFrom has to free it and put a clone of the source's content in its
        // place.
        target.attach = new CMsgImg();
        target.copyFrom(source);
        QVERIFY(dynamic_cast<CMsgText*>(target.attach));
        QVERIFY(target.attach != source.attach);
        QVERIFY(target.attach->text == L"你好");
        QVERIFY(target.id == L"m1" && target.sourceId == L"a" && target.sourceName == L"A");
        QVERIFY(target.targetId == L"b" && target.targetName == L"B");
        QCOMPARE(target.time, qint64(1700000000123));
        QCOMPARE(target.des, true);
        QCOMPARE(target.status, 2);
        QCOMPARE(target.belong, 0);
        QCOMPARE(target.isContinuity, 1);
        QCOMPARE(target.typeCode, int(DataType::Message));

        // A source without content leaves the target without one too; the text from the copy
        // before must not stay behind.
        CMessage empty;
        target.copyFrom(empty);
        QVERIFY(target.attach == nullptr);

        // Onto itself: nothing is lost.
        source.copyFrom(source);
        // The pointer itself must be unchanged. It is compared first, so text is read only once it
        // is known to be the content still held.
        QVERIFY(source.attach == text && text->text == L"你好");
    }

    // clear() frees the content and sets the pointer to null, so it cannot be freed a second time.
    // The id and the type code stay, which means a cleared message is not the same as a new one.
    void clearFreesOnlyTheContent() {
        CMessage message;
        message.id = L"m1";
        message.attach = new CMsgShake();
        message.clear();
        QVERIFY(message.attach == nullptr);
        QVERIFY(message.id == L"m1");
        QCOMPARE(message.typeCode, int(DataType::Message));
    }

    void recordsCloneAndFreeByTypeCode() {
        CMessage message;
        message.id = L"m1";
        message.attach = new CMsgFile();
        message.attach->text = L"报告.pdf";
        // The function sees a CDataBase pointer and takes the class from typeCode. The copy is
        // deep: the content is cloned as well, so clone and message can be freed separately.
        CDataBase* clone = cloneDataByType(&message);
        auto* copied = dynamic_cast<CMessage*>(clone);
        QVERIFY(copied);
        QVERIFY(copied->attach && copied->attach != message.attach);
        QVERIFY(copied->attach->text == L"报告.pdf");
        deleteDataByType(clone);

        CSession session;
        session.id = L"s1";
        session.unread = 3;
        CDataList list;
        list.upsert(session);
        QCOMPARE(int(list.elements.size()), 1);
        // The element comes back as a whole CSession with its unread count, not cut down to the
        // base record that the list's pointers name.
        QCOMPARE(dynamic_cast<CSession*>(list.elements.front())->unread, 3);
    }

    // A file name is the attachId, a dot and the attachExt, in the folder of its kind: type 3 with
    // the thumbnail asked for gives "/data/u1/img_thumbnail/" and "f1.jpg".
    void localFileOfAContent_data() {
        QTest::addColumn<int>("msgType");
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<QString>("expected");
        QTest::newRow("picture") << 3 << false << "/data/u1/img/f1.jpg";
        QTest::newRow("picture thumbnail") << 3 << true << "/data/u1/img_thumbnail/f1.jpg";
        QTest::newRow("voice") << 4 << false << "/data/u1/audio/f1.jpg";
        // A position takes its name from the message and not from the content: the id "m7" with
        // ".png", although attachId and attachExt are set to "f1" and "jpg". It lies in the
        // picture folder, and asking for a thumbnail changes nothing.
        QTest::newRow("position") << 5 << false << "/data/u1/img/m7.png";
        QTest::newRow("position, thumbnail asked") << 5 << true << "/data/u1/img/m7.png";
        // A file keeps the path stored in attachPath, which may lie outside the four folders and
        // is returned as it stands.
        QTest::newRow("file") << 6 << false << "/home/u/下载/报告.pdf";
        QTest::newRow("video") << 8 << false << "/data/u1/video/f1.jpg";
        // The remaining types have no local file and give an empty path, even with an id, an
        // extension and a path set on them.
        QTest::newRow("text") << 2 << false << "";
        QTest::newRow("rich link") << 7 << false << "";
        QTest::newRow("shake") << 9 << false << "";
        QTest::newRow("withdrawn") << 10 << false << "";
        QTest::newRow("unknown") << 11 << false << "";
    }

    // Every row gets the same id, extension and path, so the expected text shows which of these
    // fields the type reads.
    void localFileOfAContent() {
        QFETCH(int, msgType);
        QFETCH(bool, thumbnail);
        QFETCH(QString, expected);
        CMessage message;
        message.id = L"m7";
        message.attach = newContent(msgType);
        message.attach->attachId = L"f1";
        message.attach->attachExt = L"jpg";
        message.attach->attachPath = L"/home/u/下载/报告.pdf";
        QCOMPARE(toQString(message.attachLocalPath(testFolders(), thumbnail)), expected);
    }

    void localFileWithoutContentOrFoldersIsEmpty() {
        CMessage message;
        QVERIFY(message.attachLocalPath(testFolders(), false).empty());
        message.attach = new CMsgImg();
        message.attach->attachId = L"f1";
        message.attach->attachExt = L"jpg";
        // The content is complete here and just the folder is missing. The result has to be empty,
        // since a bare "f1.jpg" would be looked up in the working directory.
        CAppPaths noUser = testFolders();
        noUser.imgDir.clear();
        QVERIFY(message.attachLocalPath(noUser, false).empty());

        // The form with one argument uses the folders set for the whole class. Null means that
        // there are none, and the path is empty as above.
        CMessage::setUserFolders(nullptr);
        QVERIFY(message.attachLocalPath(false).empty());
        // setUserFolders takes an address, so the folders get a name and stay alive until the call
        // with null below; a temporary would be gone after the statement.
        const CAppPaths folders = testFolders();
        CMessage::setUserFolders(&folders);
        QCOMPARE(toQString(message.attachLocalPath(false)), QString("/data/u1/img/f1.jpg"));
        // The setting is shared by all messages. It is taken back so that it neither points to the
        // ended local nor reaches a later test.
        CMessage::setUserFolders(nullptr);
    }

    // Joined as they stand, these parts would lead out of the folder: "/data/u1/img/" and
    // "../../etc/passwd" would name a file under /data/etc. The last column is the folder the path
    // has to stay in.
    void localFileStaysInItsFolder_data() {
        QTest::addColumn<int>("msgType");
        QTest::addColumn<QString>("attachId");
        QTest::addColumn<QString>("attachExt");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("folder");
        QTest::newRow("parent steps in the id") << 3 << "../../etc/passwd"
                                                << "jpg"
                                                << "m"
                                                << "/data/u1/img/";
        QTest::newRow("separators in the extension") << 4 << "f1"
                                                     << "png/../../x"
                                                     << "m"
                                                     << "/data/u1/audio/";
        QTest::newRow("backslashes") << 8 << "..\\..\\x"
                                     << "mp4"
                                     << "m"
                                     << "/data/u1/video/";
        // A position is named after its message, so for type 5 the parent steps are put into the
        // message id.
        QTest::newRow("message id with parent steps") << 5 << "f"
                                                      << ""
                                                      << "../../../tmp/x"
                                                      << "/data/u1/img/";
        // Put together from pieces, because a plain literal would end at the NUL.
        QTest::newRow("NUL in the id") << 3 << QString("a") + QChar(0) + "/b"
                                       << "jpg"
                                       << "m"
                                       << "/data/u1/img/";
        // With the dot between them the two parts make "...". A name that is not empty and holds
        // no ".." has to come out of it.
        QTest::newRow("dots only") << 3 << "."
                                   << "."
                                   << "m"
                                   << "/data/u1/img/";
    }

    // The checks name properties of the result and not an exact file name, so the way characters
    // are replaced may change as long as the path stays in its folder.
    void localFileStaysInItsFolder() {
        QFETCH(int, msgType);
        QFETCH(QString, attachId);
        QFETCH(QString, attachExt);
        QFETCH(QString, messageId);
        QFETCH(QString, folder);
        CMessage message;
        message.id = toUnicode(messageId);
        message.attach = newContent(msgType);
        message.attach->attachId = toUnicode(attachId);
        message.attach->attachExt = toUnicode(attachExt);
        const QString path = toQString(message.attachLocalPath(testFolders(), false));
        QVERIFY2(path.startsWith(folder), qPrintable(path));
        // What follows the folder is the file name. Without a separator of either kind and without
        // ".." it cannot step into another folder.
        const QString name = path.mid(folder.size());
        QVERIFY2(!name.isEmpty(), qPrintable(path));
        QVERIFY2(!name.contains('/') && !name.contains('\\'), qPrintable(path));
        QVERIFY2(!name.contains(".."), qPrintable(path));
        // C file functions stop at a NUL, so the file opened would not be the one the rest of the
        // path names.
        QVERIFY2(!name.contains(QChar(0)), qPrintable(path));
        QVERIFY(name != ".");
    }

    // A dot right after a dot and both kinds of slash become an underscore; a single dot stays, so
    // the extension survives. "../x" goes dot, "_", "_", "x" and gives ".__x". A name that is just
    // a dot becomes empty, while spaces and Chinese characters pass unchanged.
    void safeFileComponent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain id and extension") << "5f2a9c-01.jpg"
                                                << "5f2a9c-01.jpg";
        QTest::newRow("Chinese name") << "报告 v2.pdf"
                                      << "报告 v2.pdf";
        QTest::newRow("double dot") << "a..b"
                                    << "a._b";
        QTest::newRow("parent step") << "../x"
                                     << ".__x";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("lone dot") << "."
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void safeFileComponent() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(toQString(::safeFileComponent(toUnicode(name))), expected);
    }

    // The folder is set but there is nothing to name a file with; the path is empty and not the
    // folder with a lone dot behind it.
    void aContentWithoutIdOrExtensionHasNoFile() {
        CMessage message;
        message.attach = new CMsgImg();
        QVERIFY(message.attachLocalPath(testFolders(), false).empty());
    }
};

// Starts the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
