// Demos of the message manager: the contact tree opened on a friend whose
// conversation fills the three tabs, a search with its hits marked, and a
// day without messages.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/EditBox.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "fixtures/OfflineCore.h"

namespace {

// Seeds an offline core's store with one conversation spread over two days, then opens the message
// manager on it and drives it into the state to be pictured. Every demo goes through managerOn,
// which calls historyInStore before it creates the window, so the tree and the tabs find their
// data. This id ties the two halves together: messages are saved with it as the other side, and
// the tree row is looked up by it. The user and friend entries in historyInStore spell the same id
// as a literal, so a change has to be made there too.
const QString kFriend = QStringLiteral("u2002");

CUser person(const char* id, const char* name) {
    CUser user;
    user.id = toUnicode(QString::fromUtf8(id));
    user.name = toUnicode(QString::fromUtf8(name));
    return user;
}

// The flag own turns the whole message round: false gives kFriend as source, u1001 as target and
// des true, while true swaps the two ends and clears des. The argument local is an attachment id
// for images and a path for files; other types ignore it.
void saveMessage(const QString& id, qint64 time, int type, const QString& text,
                 const QString& local = QString(), double length = 0, bool own = false) {
    CMessage message;
    message.id = toUnicode(id);
    message.time = time;
    message.sourceId = toUnicode(own ? QStringLiteral("u1001") : kFriend);
    message.sourceName = toUnicode(own ? QStringLiteral("张伟") : QStringLiteral("李楠"));
    message.targetId = toUnicode(own ? kFriend : QStringLiteral("u1001"));
    message.des = !own;
    message.belong = ConversationUser;
    message.status = 2;
    CMsgAttachBase kind;
    kind.msgType = type;
    // The small base object only carries the type into cloneMsgAttach. The clone must exist before
    // text, length and the type's own fields are written through message.attach.
    message.attach = cloneMsgAttach(&kind);
    message.attach->text = toUnicode(text);
    message.attach->length = length;
    if (type == MsgTypeImage) {
        // An image is named by id and extension, not by path. The id demoPic0 with png matches the
        // demoPic0.png that picture() writes into the thumbnail folder.
        message.attach->attachId = toUnicode(local);
        message.attach->attachExt = L"png";
    } else if (type == MsgTypeFile) {
        message.attach->attachPath = toUnicode(local);
    }
    CDataManager::instance()->saveMessage(message);
}

// QImage::save creates no folders, hence the mkpath. The hue shifts by x / 4, at most 39 degrees
// across the picture, and the brightness falls from 230 at the top to 171 in the last row, so
// pictures with different start hues are easy to tell apart.
void picture(const QString& folder, const QString& name, int hue) {
    QDir().mkpath(folder);
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            image.setPixel(x, y, QColor::fromHsv((hue + x / 4) % 360, 120, 230 - y / 2).rgb());
        }
    }
    image.save(folder + "/" + name + ".png");
}

// The core is opened first, since the saves and the thumbnail path below work on it. The fixed ids
// and times give the same conversation on every run.
void historyInStore() {
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    CDataManager* data = CDataManager::instance();
    CDepartment qm;
    qm.id = L"qm";
    qm.name = L"启明星科技有限公司";
    data->replaceRootDepartments(std::vector<CDepartment>{qm});
    qm.users = {person("u1040", "周国华")};
    data->replaceDepartmentLevel(qm);
    data->saveUser(person("u2002", "李楠"));
    data->saveUser(person("u2010", "王芳"));
    data->addFriend(L"u2002");
    data->addFriend(L"u2010");

    const CAppPaths& paths = orvel()->config()->paths;
    const QString thumbs = toQString(paths.imgThumbnailDir);
    // Times are milliseconds since the epoch, so adding 86400000 moves on by exactly one day.
    const qint64 day = 1796112000000LL;  // 2026-12-01 08:00 UTC
    const qint64 next = day + 86400000;
    const QString texts[] = {
        "早上好，今天的版本评审几点开始？",
        "十点，在三楼会议室 [微笑]",
        "好的，我把客户端的改动整理一下。",
        "评审材料我发你了，记得看一下性能数据。",
        "收到，消息管理器的分页已经可以用了。",
        "搜索也支持了吗？比如搜\"版本\"。",
        "支持，关键字会标黄，表情不受影响 [得意]",
    };
    int n = 0;
    for (const QString& text : texts) {
        // Texts are four minutes apart, from dm0 at 08:00 to dm6 at 08:24. Odd numbers are the
        // user's own, so the two sides take turns.
        saveMessage(QStringLiteral("dm%1").arg(n), day + n * 240000, MsgTypeText, text, QString(),
                    0, n % 2 == 1);
        ++n;
    }
    const QString folder = QDir::tempPath() + "/qiro_history_demo";
    QDir().mkpath(folder);
    const struct {
        const char* name;
        double size;
        bool present;
    } files[] = {{"版本评审材料.pptx", 3.2e6, true},
                 {"性能数据.xlsx", 48e3, false},
                 {"客户端改动说明.docx", 210e3, true}};
    int f = 0;
    for (const auto& file : files) {
        const QString path = folder + "/" + QString::fromUtf8(file.name);
        // A file marked as not present still gets its message, but nothing is written at its path.
        // The length in the message comes from the table and not from the disk, where a written
        // file holds just four bytes.
        if (file.present) {
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write("demo");
        }
        // The offset of 8 puts the files after the last text: 08:32, 08:36 and 08:40 on the same
        // day.
        saveMessage(QStringLiteral("df%1").arg(f), day + (8 + f) * 240000, MsgTypeFile,
                    QString::fromUtf8(file.name), path, file.size);
        ++f;
    }
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("demoPic%1").arg(i);
        // Picture 3 gets a message but no thumbnail, so the demo also covers an image that is
        // missing on disk.
        if (i != 3) {
            picture(thumbs, name, i * 60);
        }
        saveMessage(QStringLiteral("dp%1").arg(i), next + i * 300000, MsgTypeImage, QString(), name);
    }
    saveMessage("dl0", next + 6 * 300000, MsgTypePosition, "北京市海淀区中关村大街1号");
    saveMessage("dt9", next + 7 * 300000, MsgTypeText, "下个版本见！", QString(), 0, true);
}

CMsgHistoryWin* managerOn(int tab, const QString& keyword = QString(), bool emptyDay = false) {
    historyInStore();
    auto* win = new CMsgHistoryWin;
    win->resize(810, 560);
    win->show();
    CBaseListTree* tree = win->tree();
    tree->expandRow(QStringLiteral("2"), true);
    win->onItemClicked(win->friendsRoot());
    CBaseListItemEx* row = tree->findChildRow(win->friendsRoot(), kFriend);
    // Without a matching row nothing is clicked, and the steps below run with no conversation
    // chosen.
    if (row) {
        tree->setCurrentItem(row->listItem());
        // Making a row current from code is not a mouse click, so the click handler is called
        // directly.
        win->onItemClicked(row);
    }
    auto* box = win->historyShowBox();
    // Pins times and day borders whatever the zone of the machine. Nine hours behind UTC, for
    // example, 08:00 on 1 December is 23:00 on 30 November, the very day that is meant to be
    // empty.
    box->setTimeZone(QTimeZone::utc());
    box->selectTab(tab);
    if (!keyword.isEmpty()) {
        box->searchBar()->setText(keyword);
        box->onSearchBtnClicked();
    }
    if (emptyDay) {
        // The day before the first saved message.
        box->onClickedDate(QDate(2026, 11, 30));
    }
    return win;
}

}  // namespace

QIRO_SCREENSHOT("msghistory_messages", [] { return managerOn(0); });
QIRO_SCREENSHOT("msghistory_files", [] { return managerOn(1); });
QIRO_SCREENSHOT("msghistory_pictures", [] { return managerOn(2); });
// Three of the saved texts contain this keyword: dm0, dm5 and dt9.
QIRO_SCREENSHOT("msghistory_search", [] { return managerOn(0, QStringLiteral("版本")); });
QIRO_SCREENSHOT("msghistory_noresult", [] { return managerOn(0, QString(), true); });
