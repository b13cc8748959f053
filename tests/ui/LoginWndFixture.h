#pragma once
// What the login-window tests share: the core with a private data root, the
// skin and the head registry as at start-up, message boxes answered and
// recorded instead of shown, web pages recorded instead of opened, and the
// saved accounts set up as a test needs them. tearDown puts every test
// double back (WindowTestDoubles.h).
#include <QTest>

#include <QDesktopServices>
#include <QUrl>
#include <memory>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/SkinManager.h"
#include "fixtures/CoreEndsWithTest.h"
#include "fixtures/UrlRecorder.h"
#include "ui/WindowTestDoubles.h"

struct ShownBox {
    QString title;
    QString text;
    QWidget* parent = nullptr;
    bool showCancel = false;
    bool showOk = false;
};

struct SavedAccountRow {
    QString name;
    QString password;
    QString uid;
    bool autoLogin = false;
};

class LoginWndFixture {
public:
    void setUp() {
        // The login guard's files go to this test's own temporary folder.
        const QByteArray testRoot = qgetenv("QIRO_TEST_ROOT");
        if (!testRoot.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(testRoot + "/tmp"));
            qputenv("TMPDIR", testRoot + "/tmp");
        }
        orvel()->init();
        endCoreWithTestProgram();
        skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
        heads = std::make_unique<CHeadWidgetManagerEx>();
        heads->setHeadSource([this](const QString& id, int kind, CPhoto* photo) {
            askedHeads << QStringLiteral("%1/%2").arg(id).arg(kind);
            photo->id = toUnicode(id);
        });
        CMessageBox::setAnswerer([this](const QString& title, const QString& text, QWidget* parent,
                                        bool showCancel, bool showOk) {
            boxes.append(ShownBox{title, text, parent, showCancel, showOk});
            return true;
        });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    }

    void tearDown() {
        orvel()->logout();
        resetWindowTestDoubles();
        heads.reset();
        skin.reset();
    }

    void clearRecords() {
        boxes.clear();
        askedHeads.clear();
        urls.opened.clear();
    }

    static CGlobalConfig& global() { return orvel()->config()->globalConfig; }

    // The saved accounts, most recent first, written to config.txt.
    static void setAccounts(const QList<SavedAccountRow>& accounts) {
        global().clearAccounts();
        for (int i = accounts.size() - 1; i >= 0; --i) {
            const SavedAccountRow& a = accounts.at(i);
            // A password without auto login is what an older login left.
            global().addAccount(toUnicode(a.name), toUnicode(a.password),
                                a.autoLogin || !a.password.isEmpty());
            if (!a.autoLogin && !a.password.isEmpty()) {
                global().forgetPassword(toUnicode(a.name), toUnicode(a.password));
            }
            if (!a.uid.isEmpty()) {
                global().setAccountUid(toUnicode(a.name), toUnicode(a.uid));
            }
        }
        global().save();
    }

    static QStringList accountNames(const std::vector<CSavedAccount>& accounts) {
        QStringList names;
        for (const CSavedAccount& account : accounts) {
            names << toQString(account.name);
        }
        return names;
    }
    static QStringList savedNames() { return accountNames(global().accounts()); }
    // The accounts as the file on disk holds them.
    static QStringList namesInFile() {
        CGlobalConfig reread;
        reread.load(global().filePath());
        return accountNames(reread.accounts());
    }

    std::unique_ptr<CSkinManager> skin;
    std::unique_ptr<CHeadWidgetManagerEx> heads;
    QList<ShownBox> boxes;
    QStringList askedHeads;
    UrlRecorder urls;
};
