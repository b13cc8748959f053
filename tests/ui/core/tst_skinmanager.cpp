// Skin settings: the committed skin file, the reading rules on its quirk lines,
// subscribers and the process-wide instance.
#include <QTest>

#include <QColor>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include <memory>
#include <vector>

#include "UI/Core/Skin.h"
#include "UI/Core/SkinManager.h"

namespace {
// The doubled slash matters: skinPath() is expected to return "://Image", the folder part exactly
// as it is spelled here.
const QString kSkinFile = QStringLiteral("://Image/skin.ini");

// Counts updateSkin calls over all Counter objects, including those already destroyed, whose own
// counter can no longer be read. init() sets it back to zero.
int g_calls = 0;
// Records the order of the calls. The pointers are only compared and never followed, so entries
// for destroyed objects do no harm.
QList<const CSkin*> g_order;

// A subscriber that records its calls. The tests never pass a new Counter to addSkin before
// expecting a call: constructing one while a manager exists is enough, and destroying it ends the
// subscription.
class Counter : public CSkin {
public:
    void updateSkin() override {
        ++calls;
        ++g_calls;
        g_order.append(this);
    }
    int calls = 0;
};

// Reads from the manager during the round and destroys another subscriber.
class Killer : public CSkin {
public:
    // Runs in the middle of a notification round. It selects a group and reads a value, which
    // shows that the manager can be used from inside a callback, and then deletes a subscriber
    // whose turn has not yet come. A second call would be harmless, since resetting an empty
    // pointer does nothing.
    void updateSkin() override {
        CSkinManager::instance()->beginGroup("public");
        read = CSkinManager::instance()->stringValue("MainWindowBorderColor");
        victim.reset();
    }
    // Must be created after the Killer itself, so that it stands later in the calling order and is
    // gone before its turn.
    std::unique_ptr<Counter> victim;
    QString read;
};

// The groups and keys of the raw file, in file order.
QList<QPair<QString, QStringList>> rawGroups() {
    QFile file(kSkinFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The bytes have to be decoded as GBK before splitting, because the comments hold Chinese
    // text.
    const QString text = QTextCodec::codecForName("GBK")->toUnicode(file.readAll());
    QList<QPair<QString, QStringList>> groups;
    for (const QString& line : text.split("\r\n")) {
        // Takes the name between the brackets: in "[public]" the closing bracket is at index 7, so
        // mid(1, 6) gives "public".
        if (line.startsWith('[')) {
            // A key is the text before the first equals sign, taken without trimming. Comment
            // lines are left out even when they contain an equals sign, and so is a key that
            // stands before the first group, as there is no list to add it to.
            groups.append({line.mid(1, line.indexOf(']') - 1), {}});
        } else if (!line.startsWith("//") && line.contains('=') && !groups.isEmpty()) {
            groups.last().second.append(line.left(line.indexOf('=')));
        }
    }
    return groups;
}
}  // namespace

class TestSkinManager : public QObject {
    Q_OBJECT
private:
    // The manager under test. init() makes a new one for every test function and data row, so a
    // group selected or a file loaded by one test can't affect the next.
    std::unique_ptr<CSkinManager> m_skin;

private slots:
    // Resets the shared counters before the manager is created. The check on instance() also shows
    // that no manager was left over from the previous test, because the first one alive keeps that
    // place.
    void init() {
        g_calls = 0;
        g_order.clear();
        m_skin = std::make_unique<CSkinManager>(kSkinFile);
        QCOMPARE(CSkinManager::instance(), m_skin.get());
    }

    // Destroying the manager must clear the instance pointer. Subscribers local to a test are gone
    // by now, since they are destroyed when the test function returns.
    void cleanup() {
        m_skin.reset();
        QCOMPARE(CSkinManager::instance(), nullptr);
    }

    void fileIsGbkWithCrLf() {
        QFile file(kSkinFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\r\n"));
        // Equal counts mean that every line feed belongs to a CR LF pair. This matters to
        // rawGroups(), which splits on that pair and would otherwise run two lines together.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        // Chinese comments in GBK, not UTF-8.
        QVERIFY(bytes.contains(QTextCodec::codecForName("GBK")->fromUnicode("主窗口")));
        // The UTF-8 bytes of the same word must be absent, so a file saved again in that encoding
        // fails here.
        QVERIFY(!bytes.contains(QString("主窗口").toUtf8()));
        int groups = 0;
        int keys = 0;
        for (const auto& group : rawGroups()) {
            ++groups;
            keys += group.second.size();
        }
        // Both totals agree with the table below: 33 rows whose key lists add up to 314. Adding or
        // removing a key in the skin file means changing this number as well as the row for its
        // group.
        QCOMPARE(groups, 33);
        QCOMPARE(keys, 314);
    }

    // One row per group, with its keys in file order. The spelling has to match the file letter
    // for letter, including irregular forms such as Disiblebkcolor or Bkcolor beside BkColor,
    // because the lists are compared with case.
    void groupsHoldExactlyTheirKeys_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("public") << QStringLiteral("public")
                                << QStringList{"MainWindowBorderColor", "SubWindowBorderColor",
                                               "BorderColorBetweenControl",
                                               "SessionBubbleColor_left",
                                               "SessionBubbleColor_right"};
        QTest::newRow("ButtonCommonAttribute")
            << QStringLiteral("ButtonCommonAttribute")
            << QStringList{
                   "NorBkcolor_Confirm",      "HotBkcolor_Confirm",    "PressDownbkcolor_Confirm",
                   "Disiblebkcolor_Confirm",  "NorTextColor_Confirm",  "BorderSize_Confirm",
                   "BorderColor_Confirm",     "NorBkcolor_Cancel",     "HotBkcolor_Cancel",
                   "PressDownbkcolor_Cancel", "Disiblebkcolor_Cancel", "NorTextColor_Cancel",
                   "BorderSize_Cancel",       "BorderColor_Cancel"};
        // Some key names here, such as HotBkcolor_Confirm, also occur in ButtonCommonAttribute.
        // Each group keeps its own value for them, which readingRules checks.
        QTest::newRow("CBaseLoginWnd")
            << QStringLiteral("CBaseLoginWnd")
            << QStringList{
                   "UnderLine_EeditFocus", "UnderLine_EeditUnFocus",   "NorBkcolor_Confirm",
                   "HotBkcolor_Confirm",   "PressDownbkcolor_Confirm", "NorTextColor_Confirm",
                   "NorBkcolor_Cancel",    "HotBkcolor_Cancel",        "PressDownbkcolor_Cancel",
                   "NorTextColor_Cancel",  "BorderSize_Cancel",        "BorderColor_Cancel"};
        QTest::newRow("CBaseQiroMainWin")
            << QStringLiteral("CBaseQiroMainWin")
            << QStringList{"LeftGuideBkColor",          "SearchAreaBkColor",
                           "SearchAreaTextColor",       "ChatListBkColor",
                           "ChatListItemNorBkColor",    "ChatListItemHotBkColor",
                           "ChatListItemSelectBkColor", "ChatListItemTitleTextColor",
                           "ChatListItemDesTextColor",  "ChatListItemDateTextColor"};
        // The largest source of special treatment: its SearchListBkColor is the one key left out
        // of the value check and has a test of its own, lineWithoutSemicolonKeepsItsComment.
        QTest::newRow("CBaseAddressBox") << QStringLiteral("CBaseAddressBox")
                                         << QStringList{"AddressListBkColor",
                                                        "AddressListItemNorBkColor",
                                                        "AddressListItemHotBkColor",
                                                        "AddressListItemSelectBkColor",
                                                        "AddressListItemTitleTextColor",
                                                        "AddressListLabelItemBkColor",
                                                        "AddressListLabelItemTextColor",
                                                        "JobTipListBkColor",
                                                        "JobTipListItemNorBkColor",
                                                        "JobTipListItemHotBkColor",
                                                        "JobTipListItemSelectBkColor",
                                                        "JobTipListHeadTextColor",
                                                        "JobTipListItemTitleTextColor",
                                                        "JobTipListItemDesTextColor",
                                                        "JobTipListItemDateTextColor",
                                                        "ConversationLayoutDefBkColor",
                                                        "SearchListBkColor",
                                                        "SearchListItemNorBkColor",
                                                        "SearchListItemHotBkColor",
                                                        "SearchListItemSelectBkColor",
                                                        "SearchListItemTitleTextColor",
                                                        "SearchListLabelItemBkcolor",
                                                        "SearchListLabelItemTextColor"};
        QTest::newRow("CBaseNewFriendShowBox")
            << QStringLiteral("CBaseNewFriendShowBox")
            << QStringList{"NewFriendListBkColor", "NewFriendListItemNorBkColor",
                           "NewFriendListItemHotBkColor", "NewFriendListItemSelectBkColor",
                           "NewFriendListItemTitleTextColor"};
        QTest::newRow("CBaseAddressTreeShowBox")
            << QStringLiteral("CBaseAddressTreeShowBox")
            << QStringList{"AddressTreeBkColor", "AddressTreeItemNorBkColor",
                           "AddressTreeItemHotBkColor", "AddressTreeItemSelectBkColor",
                           "AddressTreeItemTextColor"};
        QTest::newRow("CBaseGroupShowBox")
            << QStringLiteral("CBaseGroupShowBox")
            << QStringList{"GroupListBkColor", "GroupListItemNorBkColor", "GroupListItemHotBkColor",
                           "GroupListItemSelectBkColor", "GroupListItemTitleTextColor"};
        QTest::newRow("CBaseFriendCorpShowBox")
            << QStringLiteral("CBaseFriendCorpShowBox")
            << QStringList{"PartnerTreeBkColor", "PartnerTreeItemNorBkColor",
                           "PartnerTreeItemHotBkColor", "PartnerTreeItemSelectBkColor",
                           "PartnerTreeItemTextColor"};
        QTest::newRow("CBaseCreateGroupBox") << QStringLiteral("CBaseCreateGroupBox")
                                             << QStringList{"SearchAreaBkColor",
                                                            "SearchAreaTextColor",
                                                            "SearchAreaTipTextColor",
                                                            "LeftListBkColor",
                                                            "LeftListItemNorBkColor",
                                                            "LeftListItemHotBkColor",
                                                            "LeftListItemSelectBkColor",
                                                            "LeftListItemTitleTextColor",
                                                            "LeftListLabelItemBkColor",
                                                            "LeftListLabelItemTextColor",
                                                            "SearchListBkColor",
                                                            "SearchListItemNorBkColor",
                                                            "SearchListItemHotBkColor",
                                                            "SearchListItemSelectBkColor",
                                                            "SearchListItemTitleTextColor",
                                                            "AddressTreeBkColor",
                                                            "AddressTreeItemNorBkColor",
                                                            "AddressTreeItemHotBkColor",
                                                            "AddressTreeItemSelectBkColor",
                                                            "AddressTreeItemTextColor",
                                                            "PartnerTreeBkColor",
                                                            "PartnerTreeItemNorBkColor",
                                                            "PartnerTreeItemHotBkColor",
                                                            "PartnerTreeItemSelectBkColor",
                                                            "PartnerTreeItemTextColor",
                                                            "SelectTreeBkColor",
                                                            "SelectTreeItemNorBkColor",
                                                            "SelectTreeItemHotBkColor",
                                                            "SelectTreeItemSelectBkColor",
                                                            "SelectTreeItemTextColor"};
        // This group mixes colours with plain numbers. ChatItemTextFont, for one, reads as 17,
        // which is why the value check accepts integers as well as colours.
        QTest::newRow("CBaseSessionWin")
            << QStringLiteral("CBaseSessionWin")
            << QStringList{
                   "ListViewBkColor",         "TitleTextColor",        "MessageRemindItemBkcolor",
                   "MessageRemindTextColor",  "MessageRemindTextFont", "ChaterNameTextColor",
                   "ChaterNameTextFont",      "TimeTextColor",         "TimeTextFont",
                   "ChatLeftItemBkColor",     "ChatRightItemBkColor",  "ChatItemTextColor",
                   "ChatItemTextFont",        "FileItemBkColor",       "FileNameTextColor",
                   "FileNameTextFont",        "FileSizeTextColor",     "FileSizeTextFont",
                   "FileTipTextColor",        "FileTipTextFont",       "VoiceLeftItemBkColor",
                   "VoiceRightItemBkColor",   "SendBtnNorBkcolor",     "SendBtnHotBkcolor",
                   "SendBtnPressDownbkcolor", "SendBtnNorTextColor",   "SendBtnHotTextColor",
                   "SendBtnBorderSize",       "SendBtnBorderColor"};
        QTest::newRow("CAppChatWin")
            << QStringLiteral("CAppChatWin")
            << QStringList{"ListViewBkColor", "TitleTextColor", "TimeTextColor", "TimeTextFont"};
        QTest::newRow("CBaseApplicationWin")
            << QStringLiteral("CBaseApplicationWin")
            << QStringList{"AppListBkColor", "AppListItemNorBkColor", "AppListItemHotBkColor",
                           "AppListItemSelectBkColor", "AppListItemTitleTextColor"};
        QTest::newRow("CBaseGroupSettingsBox") << QStringLiteral("CBaseGroupSettingsBox")
                                               << QStringList{"barColor",
                                                              "winBkColor",
                                                              "TextColor",
                                                              "ListBkColor",
                                                              "ListItemNorBkColor",
                                                              "ListItemHotBkColor",
                                                              "ListItemSelectBkColor",
                                                              "ListItemTitleTextColor",
                                                              "DelBtnNorBkColor",
                                                              "DelBtnHotBkColor",
                                                              "DelBtnPressBkColor",
                                                              "SearchAreaBkColor",
                                                              "SearchAreaTextColor",
                                                              "SearchAreaTipTextColor",
                                                              "SearchListItemHotBkColor",
                                                              "SearchListItemSelectBkColor"};
        QTest::newRow("CBaseMsgHistoryWin")
            << QStringLiteral("CBaseMsgHistoryWin")
            << QStringList{
                   "ListBkColor",           "ListItemNorBkColor",     "ListItemHotBkColor",
                   "ListItemSelectBkColor", "ListItemTitleTextColor", "ListItemDesTextColor",
                   "ListItemDateTextColor"};
        QTest::newRow("CBaseSelGroupAdminsWin")
            << QStringLiteral("CBaseSelGroupAdminsWin")
            << QStringList{"ListBkColor", "ListItemNorBkColor", "ListItemHotBkColor",
                           "ListItemSelectBkColor", "ListItemTitleTextColor"};
        QTest::newRow("CPersonalDataWin")
            << QStringLiteral("CPersonalDataWin")
            << QStringList{"DownWindowColor", "LabeltextColor", "SplitcolumnColor"};
        QTest::newRow("CSetAvatar")
            << QStringLiteral("CSetAvatar")
            << QStringList{
                   "ChooseBtn_NorColor",     "ChooseBtn_HotColor",     "ChooseBtn_BorderColor",
                   "ChooseBtn_TextColor",    "ChooseBtn_HotTextColor", "CameraBtn_NorColor",
                   "CameraBtn_HotColor",     "CameraBtn_BorderColor",  "CameraBtn_TextColor",
                   "CameraBtn_HotTextColor", "SaveBtn_NorColor",       "SaveBtn_HotColor",
                   "SaveBtn_BorderColor",    "SaveBtn_TextColor",      "SaveBtn_HotTextColor",
                   "CancelBtn_NorColor",     "CancelBtn_HotColor",     "CancelBtn_BorderColor",
                   "CancelBtn_TextColor",    "CancelBtn_HotTextColor"};
        QTest::newRow("CCameraForm")
            << QStringLiteral("CCameraForm")
            << QStringList{"SaveBtn_NorColor",         "SaveBtn_HotColor",
                           "SaveBtn_BorderColor",      "SaveBtn_TextColor",
                           "SaveBtn_HotTextColor",     "CancelBtn_NorColor",
                           "CancelBtn_HotColor",       "CancelBtn_BorderColor",
                           "CancelBtn_TextColor",      "CancelBtn_HotTextColor",
                           "CameraBtn_NorColor",       "CameraBtn_HotColor",
                           "CameraBtn_BorderColor",    "CameraBtn_TextColor",
                           "CameraBtn_HotTextColor",   "CameraAgainBtn_NorColor",
                           "CameraAgainBtn_HotColor",  "CameraAgainBtn_BorderColor",
                           "CameraAgainBtn_TextColor", "CameraAgainBtn_HotTextColor"};
        QTest::newRow("CForwardSearch")
            << QStringLiteral("CForwardSearch")
            << QStringList{"ListItemBkColor",   "ListItemHotBkColor",  "ListItemSelectedBkColor",
                           "SearchAreaBkColor", "SearchAreaTextColor", "SearchAreaTipTextColor"};
        // The at sign is part of the group name and has to survive both the hand parser and
        // QSettings.
        QTest::newRow("@PersonWnd")
            << QStringLiteral("@PersonWnd")
            << QStringList{"ListItemBkColor", "ListItemHotBkColor", "ListItemSelectedBkColor"};
        QTest::newRow("CAddGroupManagerWnd")
            << QStringLiteral("CAddGroupManagerWnd")
            << QStringList{"ListBkColor", "ListItemNorBkColor", "ListItemHotBkColor",
                           "ListItemSelectBkColor", "ListItemTitleTextColor"};
        QTest::newRow("CQuickReplyWnd")
            << QStringLiteral("CQuickReplyWnd")
            << QStringList{"ListItemBkColor", "ListItemHotBkColor", "ListItemSelectedBkColor"};
        QTest::newRow("CBaseClearCacheWin") << QStringLiteral("CBaseClearCacheWin")
                                            << QStringList{"FontColor", "NorBkcolor", "BtnBkColor",
                                                           "BtnHotBkColor", "SplitLineColor"};
        QTest::newRow("CBaseSystemSettingsWin")
            << QStringLiteral("CBaseSystemSettingsWin")
            << QStringList{"SplitLineColor",     "FontColor",    "GroupNameFontColor",
                           "UpdataBtnFontColor", "NorBkcolor",   "ListItemHotBkColor",
                           "EditHoverColor",     "RedBtnBkColor"};
        QTest::newRow("CBasePersonalSettingsWin")
            << QStringLiteral("CBasePersonalSettingsWin")
            << QStringList{"SplitLineColor",     "FontColor",     "EditFontColor",
                           "GroupNameFontColor", "NorBkcolor",    "EditHeadBtnBkColor",
                           "BorderColor_Cancel", "BtnSveBkColor", "BtnCloseBkColor"};
        QTest::newRow("CBaseGroupShareWin")
            << QStringLiteral("CBaseGroupShareWin")
            << QStringList{"SplitLineColor", "FileNameFontColor", "FileTimeFontColor",
                           "UpBtnBkColor",   "NorBkcolor",        "DownBtnFontColor",
                           "ItemHotBkColor", "ItemSelectBkColor", "ItemBtnBkColor",
                           "TitleBkColor"};
        QTest::newRow("CBaseMessageBoxWin")
            << QStringLiteral("CBaseMessageBoxWin")
            << QStringList{"SplitLineColor", "MsgFontColor",      "BtnFontColor",
                           "NorBkcolor",     "ItemHotBkColor",    "ItemSelectBkColor",
                           "ItemBtnBkColor", "ItemNameFontColor", "ItemSubFontColor",
                           "TitleBkColor"};
        QTest::newRow("CBaseQuickReplyWin")
            << QStringLiteral("CBaseQuickReplyWin") << QStringList{"SplitLineColor",
                                                                   "NorFontColor",
                                                                   "NorBkcolor",
                                                                   "ItemNorBkColor",
                                                                   "ItemHotBkColor",
                                                                   "ItemSelectBkColor",
                                                                   "BarLabelFontColor",
                                                                   "WinBkColor",
                                                                   "TextEditColor",
                                                                   "BtnBkColor",
                                                                   "BtnHotBkColor",
                                                                   "ComboboxColor",
                                                                   "ComboboxColorLabelText",
                                                                   "ComboboxColorListText"};
        // A group with a single key still needs a list, so that the comparison has the same form
        // for every row.
        QTest::newRow("CBaseComboBox")
            << QStringLiteral("CBaseComboBox") << QStringList{"ListFontColor"};
        QTest::newRow("CBaseRelayWin")
            << QStringLiteral("CBaseRelayWin")
            << QStringList{"SplitLineColor",    "NorFontColor",        "NorBkcolor",
                           "ListBKColor",       "ItemNorBkColor",      "ItemHotBkColor",
                           "ItemSelectBkColor", "ClientItemFontColor", "GroupItemFontBkColor"};
        QTest::newRow("CBaseNewVersionWin")
            << QStringLiteral("CBaseNewVersionWin")
            << QStringList{"NorBkcolor", "VersionFontColor", "FontColor", "SplitLineColor"};
        QTest::newRow("CBaseAboutWin")
            << QStringLiteral("CBaseAboutWin")
            << QStringList{"NorBkcolor", "NameFontColor", "TitleFontColor", "FontColor"};
    }

    // Checks one group in three ways: the raw file for order and spelling, QSettings for the set
    // of keys, and the manager for values that can be used.
    void groupsHoldExactlyTheirKeys() {
        QFETCH(QString, group);
        QFETCH(QStringList, keys);
        // File order, as written.
        bool found = false;
        for (const auto& raw : rawGroups()) {
            // rawGroups() returns groups in file order, so the loop looks for the matching name.
            // The key lists are compared as they are, which makes a changed order fail as well as
            // a missing key.
            if (raw.first == group) {
                QCOMPARE(raw.second, keys);
                found = true;
            }
        }
        // Without this flag a group missing from the file would pass, as the loop would compare
        // nothing.
        QVERIFY(found);
        // The same keys through the INI reader, and nothing else.
        QSettings ini(kSkinFile, QSettings::IniFormat);
        // The codec is set before any key is read, so the reader decodes the file the same way as
        // rawGroups() does.
        ini.setIniCodec("GBK");
        QCOMPARE(ini.status(), QSettings::NoError);
        ini.beginGroup(group);
        // childKeys() does not keep the file order, so both lists are sorted before they are
        // compared. The reader gives a repeated key only once, so a key written twice in the file
        // would make the lengths differ.
        QStringList read = ini.childKeys();
        QStringList expected = keys;
        read.sort();
        expected.sort();
        QCOMPARE(read, expected);
        // Every value reads as a colour or an integer (a size), apart from the
        // one line without its semicolon.
        m_skin->beginGroup(group);
        for (const QString& key : keys) {
            const QString value = m_skin->stringValue(key);
            // This value still carries its trailing comment and is neither a number nor a colour,
            // so it is passed over here.
            if (group == "CBaseAddressBox" && key == "SearchListBkColor") {
                continue;
            }
            bool isNumber = false;
            // Tries a decimal integer first: "17" passes at once, while "#ff2b3e55" fails and is
            // then tried as a colour. An empty value fails both and is reported with its group and
            // key.
            value.toInt(&isNumber);
            QVERIFY2(isNumber || QColor(value).isValid(), qPrintable(group + "/" + key));
        }
    }

    void groupOrderFollowsTheFile() {
        QStringList names;
        for (const auto& group : rawGroups()) {
            names.append(group.first);
        }
        // Only the first two names and the last are fixed here; a change of order between them
        // goes unnoticed by this test.
        QCOMPARE(names.first(), QString("public"));
        QCOMPARE(names.at(1), QString("ButtonCommonAttribute"));
        QCOMPARE(names.last(), QString("CBaseAboutWin"));
        // removeDuplicates() returns how many entries it dropped, so 0 means that no group name
        // occurs twice. QSettings would merge two sections of the same name, and only the raw file
        // can show them.
        QCOMPARE(names.removeDuplicates(), 0);
    }

    // Each row names a form of line found in the skin file, the value expected after reading, and
    // whether QColor accepts that value. The two last rows cover lookups that find nothing.
    void readingRules_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("validColour");
        // The plain case, with eight digits: QColor reads them as alpha first, so this is opaque
        // ff followed by the colour 2b3e55.
        QTest::newRow("public") << "public"
                                << "MainWindowBorderColor"
                                << "#ff2b3e55" << true;
        // Blanks between the value and the semicolon must not stay on the end of the string, or
        // QColor would refuse it.
        QTest::newRow("blank before semicolon") << "ButtonCommonAttribute"
                                                << "HotBkcolor_Confirm"
                                                << "#ff1ccdde" << true;
        QTest::newRow("blank after equals") << "CBaseQiroMainWin"
                                            << "ChatListItemDesTextColor"
                                            << "#ff999999" << true;
        // The quotation marks written in the file are not part of the value returned.
        QTest::newRow("quoted") << "CBaseGroupSettingsBox"
                                << "DelBtnNorBkColor"
                                << "#ff858585" << true;
        // A value with six digits comes back as written. No alpha is put in front of it, and
        // QColor takes it as opaque.
        QTest::newRow("six digits") << "CForwardSearch"
                                    << "SearchAreaBkColor"
                                    << "#E5E5E5" << true;
        QTest::newRow("group with @") << "@PersonWnd"
                                      << "ListItemSelectedBkColor"
                                      << "#fffff1bd" << true;
        // The same key gives #ff1ccdde in ButtonCommonAttribute and #ff1aabe2 here, so a lookup
        // that ignored the selected group would fail one of the two rows.
        QTest::newRow("same key, own group") << "CBaseLoginWnd"
                                             << "HotBkcolor_Confirm"
                                             << "#ff1aabe2" << true;
        QTest::newRow("missing key") << "public"
                                     << "NoSuchKey"
                                     << "" << false;
        // The key exists in the public group, so an empty result shows that an unknown group does
        // not fall back to another one.
        QTest::newRow("missing group") << "NoSuchGroup"
                                       << "MainWindowBorderColor"
                                       << "" << false;
    }

    void readingRules() {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, validColour);
        m_skin->beginGroup(group);
        // The default is an empty string, so a missing key or group reads as empty. A null and an
        // empty QString compare equal, which lets the "" in the table match.
        const QString read = m_skin->stringValue(key, QString());
        QCOMPARE(read, value);
        QColor colour;
        // An empty name leaves the colour invalid, which is what the two rows for missing entries
        // expect.
        colour.setNamedColor(read);
        QCOMPARE(colour.isValid(), validColour);
    }

    void lineWithoutSemicolonKeepsItsComment() {
        // The semicolon is what ends a value before its comment. On the one line without it, the
        // text up to the end of the line becomes the value: the colour, a blank and then the //
        // comment.
        m_skin->beginGroup("CBaseAddressBox");
        const QString value = m_skin->stringValue("SearchListBkColor");
        QVERIFY2(value.startsWith("#ffeaedf1 ") && value.contains("//"), qPrintable(value));
        // With the comment attached the string is no longer a colour name. A caller that passes it
        // to QColor gets an invalid colour, not #ffeaedf1.
        QVERIFY(!QColor(value).isValid());
        // The next line reads normally.
        QCOMPARE(m_skin->stringValue("SearchListItemNorBkColor"), QString("#ffeaedf1"));
    }

    void defaultsAndIntegers() {
        // The group stays selected for the calls that follow, until another is chosen.
        m_skin->beginGroup("ButtonCommonAttribute");
        QCOMPARE(m_skin->intValue("BorderSize_Confirm", 0), 1);
        // A missing key returns the caller's default, here 7. The line above asks for a key that
        // exists, so its default of 0 must not come back.
        QCOMPARE(m_skin->intValue("Missing", 7), 7);
        // The default is trimmed just like a value from the file: "  #ff010203 " loses the blanks
        // at both ends.
        QCOMPARE(m_skin->stringValue("Missing", "  #ff010203 "), QString("#ff010203"));
        // Selecting a second group replaces the first. If the names were nested as in
        // QSettings::beginGroup, the keys below would be looked up under
        // ButtonCommonAttribute/CBaseSessionWin, and 17 would not be found.
        m_skin->beginGroup("CBaseSessionWin");
        QCOMPARE(m_skin->intValue("ChatItemTextFont", 0), 17);
        QCOMPARE(m_skin->intValue("SendBtnBorderSize", 0), 1);
        QCOMPARE(m_skin->stringValue("SendBtnHotBkcolor"), QString("#ff1eb1e9"));
    }

    // Writes a small skin file with Chinese text in the value itself and not just in the comments,
    // so a wrong codec would change the result of stringValue().
    void gbkRoundTrip() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("skin.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The value ends at the semicolon and is followed by blanks and a comment, the same form
        // as the lines of the real file. The text is encoded as GBK by hand because QFile writes
        // bytes as given.
        file.write(QTextCodec::codecForName("GBK")->fromUnicode(
            QString("// 测试\r\n[CBaseAboutWin]\r\nTitle=关于启络;  //注释\r\n")));
        // Closing writes out the buffered bytes. Loading before this could find an empty or
        // partial file.
        file.close();
        QVERIFY(m_skin->loadSkin(path));
        // A successful load moves the skin folder to the one that holds the file, and the picture
        // paths are expected to follow from that folder.
        QCOMPARE(m_skin->skinPath(), dir.path());
        m_skin->beginGroup("CBaseAboutWin");
        QCOMPARE(m_skin->stringValue("Title"), QString("关于启络"));
    }

    // The picture paths are compared in full, so renaming one of these pictures or moving it to
    // another folder has to be followed here.
    void skinPathAndImages() {
        QCOMPARE(m_skin->skinPath(), QString("://Image"));
        QCOMPARE(m_skin->defaultUserHead(), QString("://Image/heads/user_blue.png"));
        QCOMPARE(m_skin->defaultGroupHead(), QString("://Image/heads/group_blue.png"));
        QCOMPARE(m_skin->systemGroupHead(), QString("://Image/heads/group_system.png"));
        QCOMPARE(m_skin->appHead(), QString("://Image/heads/app.png"));
        QCOMPARE(m_skin->logoIconPath(), QString("://Image/public/logo_desk.ico"));
        // A failed load keeps the folder and the settings.
        QVERIFY(!m_skin->loadSkin("/no/such/skin.ini"));
        // An empty path is refused like a file that does not exist, and neither call may throw an
        // exception or clear what was loaded before.
        QVERIFY(!m_skin->loadSkin(QString()));
        QCOMPARE(m_skin->skinPath(), QString("://Image"));
        // Reads a real value after both failed loads, which shows that the settings are still
        // there along with the folder.
        m_skin->beginGroup("public");
        QCOMPARE(m_skin->stringValue("SubWindowBorderColor"), QString("#ffc0c1c2"));
    }

    void skinPathBeforeAnyLoad() {
        // The existing manager has to go first. The earliest one alive stays the instance, so the
        // local manager could not take its place otherwise.
        m_skin.reset();
        CSkinManager empty(QStringLiteral("/no/such/skin.ini"));
        QCOMPARE(CSkinManager::instance(), &empty);
        // Even if no file was ever loaded the folder is the built-in one, so picture paths can
        // still be formed.
        QCOMPARE(empty.skinPath(), QString("://Image"));
        empty.beginGroup("public");
        // With no settings behind it the manager answers with the caller's default, trimmed as
        // usual: " x " becomes "x". The integer below comes back unchanged as 4.
        QCOMPARE(empty.stringValue("MainWindowBorderColor", " x "), QString("x"));
        QCOMPARE(empty.intValue("BorderSize_Confirm", 4), 4);
    }

    void firstManagerStaysTheInstance() {
        {
            // The inner scope destroys the second manager before the last check. Neither its
            // construction nor its destruction may touch the pointer to the first, or code that
            // uses instance() would be left with another manager or none.
            CSkinManager second(kSkinFile);
            QCOMPARE(CSkinManager::instance(), m_skin.get());
        }
        QCOMPARE(CSkinManager::instance(), m_skin.get());
    }

    void subscribersAreCalledOnceEachInOrder() {
        Counter a;
        Counter b;
        auto c = std::make_unique<Counter>();
        // Destroyed before any load, so it must already be off the list. The total of 2 below
        // covers this: a call to c would have made it 3.
        c.reset();
        // Every successful load starts one round of updateSkin calls, even when the same file is
        // loaded again.
        QVERIFY(m_skin->loadSkin(kSkinFile));
        QCOMPARE(a.calls, 1);
        QCOMPARE(b.calls, 1);
        QCOMPARE(g_calls, 2);
        // The calls follow the order in which the subscribers were constructed: a first, then b.
        QCOMPARE(g_order, (QList<const CSkin*>{&a, &b}));

        // Subscribed twice, removed entirely by one removeSkin.
        m_skin->addSkin(&a);
        // One removal has to cancel both the automatic subscription and the explicit one. After
        // the next load a is therefore still at 1, while b goes on to 2.
        m_skin->removeSkin(&a);
        QVERIFY(m_skin->loadSkin(kSkinFile));
        QCOMPARE(a.calls, 1);
        QCOMPARE(b.calls, 2);
    }

    void subscriberDestroyedDuringRoundIsSkipped() {
        // The Killer is constructed before its victim and is therefore called first. In the
        // opposite order the victim would have been called before it was deleted, and g_calls
        // would be 1.
        Killer killer;
        killer.victim = std::make_unique<Counter>();
        QVERIFY(m_skin->loadSkin(kSkinFile));
        // The value read inside the callback shows that the settings were already in place when
        // the round began.
        QCOMPARE(killer.read, QString("#ff2b3e55"));
        // g_calls counts only Counter objects, so the Killer's own call does not show up. Zero
        // means that the deleted victim was skipped.
        QCOMPARE(g_calls, 0);
    }

    void subscriberOutlivingTheManager() {
        // Subscribes while the manager exists and then outlives it, so its destructor runs when
        // instance() is null.
        auto late = std::make_unique<Counter>();
        m_skin.reset();
        late.reset();  // nothing to unsubscribe from
        Counter none;  // no manager: not subscribed
        // A new manager starts without subscribers. It does not pick up objects that were
        // constructed while there was no manager, so none stays at 0 after the load.
        m_skin = std::make_unique<CSkinManager>(kSkinFile);
        QVERIFY(m_skin->loadSkin(kSkinFile));
        QCOMPARE(none.calls, 0);
    }

    // Every list row subscribes: tearing down a long list in any order must
    // not cost time per remaining subscriber.
    void manySubscribersComeAndGoQuickly() {
        // If each removal had to search the whole list, 200000 entries would take about 20 billion
        // steps (200000 times 100000 on average). That is far more than the time limit allows.
        const int count = 200000;
        QElapsedTimer timer;
        timer.start();
        std::vector<std::unique_ptr<Counter>> rows;
        // Reserving the space first keeps the vector from moving its pointers while the clock
        // runs.
        rows.reserve(count);
        for (int i = 0; i < count; ++i) {
            rows.push_back(std::make_unique<Counter>());
        }
        // Takes the newest subscriber first, the opposite of the order in which they were added,
        // so a list that searches from its front meets its worst case.
        while (!rows.empty()) {
            rows.pop_back();
        }
        // A quadratic list takes minutes here; the bound leaves room for a
        // sanitizer build on a busy machine.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        // Loads once more after the teardown. A leftover entry would be called here and either
        // raise g_calls above 0 or reach a destroyed object.
        QVERIFY(m_skin->loadSkin(kSkinFile));
        QCOMPARE(g_calls, 0);
    }

    // The style functions are static and need no loaded skin. The expected texts are compared
    // character by character, blanks included, so even a change in spacing in the style sheet has
    // to be repeated here. Neighbouring literals are joined into one string without a line break.
    void scrollBarStyles() {
        QVERIFY(CSkinManager::vScrollBarStyle().startsWith(
            "QScrollBar:vertical{width:7px;background:QColor(234,237,241,0);"));
        // Together with the check of the beginning, this fixes both ends of the vertical style,
        // while the rules between them are left open.
        QVERIFY(CSkinManager::vScrollBarStyle().endsWith(
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:rgba(0,0,0,0%);"
            "border-radius:4px;}"));
        // For the horizontal style only two fragments are checked, wherever in the text they
        // stand: the handle and the left line button, which has no width.
        QVERIFY(CSkinManager::hScrollBarStyle().contains(
            "QScrollBar::handle:horizontal {background: rgb(195, 195, 195);min-width: "
            "20px;border-radius: 3px;}"));
        QVERIFY(CSkinManager::hScrollBarStyle().contains(
            "QScrollBar::sub-line:horizontal {width: 0px;subcontrol-position: left;"));
    }

    void productTextsFallBackToTheBuiltInOnes() {
        // Before any setter is called the getter returns the built-in name. The test does not load
        // product texts from anywhere.
        QCOMPARE(m_skin->projectName(), QString("启络"));
        m_skin->setProjectName("Other");
        QCOMPARE(m_skin->projectName(), QString("Other"));
        // The name can also be read as a Qt property and has to agree with the getter after a
        // change.
        QCOMPARE(m_skin->property("projectName").toString(), QString("Other"));
        m_skin->setCompanyName("C");
        m_skin->setCopyRight("R");
        QCOMPARE(m_skin->companyName(), QString("C"));
        QCOMPARE(m_skin->copyRight(), QString("R"));
        m_skin->setCompanyName(QString());
        QCOMPARE(m_skin->companyName(), QString("示例科技有限公司"));
    }
};

// Creates the application object and runs the private slots in the order they are declared, with
// init() and cleanup() around each test and each data row.
QTEST_MAIN(TestSkinManager)
#include "tst_skinmanager.moc"
