#include "ApplicationWin.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QUrl>
#include <QVariant>

#include "AppListItem.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/App.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/WindowHelpers.h"

namespace {

const char* const kCorpIdProperty = "corpId";
const int kAppIconKind = 3;
const QSize kIconSize(48, 48);
const QSize kItemSize(100, 75);

}  // namespace

CApplicationWin::CApplicationWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseApplicationWin(parent, flags), CUIObservable(true) {
    connect(appListWidget(), &QListWidget::itemClicked, this, &CApplicationWin::onItemClicked);
    // Two companies may have the same name: moving between them changes the
    // selected row but not the text.
    connect(corpComboBox(), qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                if (index >= 0) {
                    loadCompanies(corpComboBox()->itemText(index));
                }
            });
}

CApplicationWin::~CApplicationWin() = default;

void CApplicationWin::initUI() {
    loadCompanies(QString());
}

void CApplicationWin::loadCompanies(const QString& companyName) {
    QComboBox* combo = corpComboBox();
    if (!companyName.isEmpty()) {
        // The selected row's own company when it carries that name (names
        // need not be unique), else the first company of that name.
        QString id = combo->currentText() == companyName ? combo->currentData().toString()
                                                         : QString();
        if (id.isEmpty()) {
            CUser user;
            orvel()->getCurrentUser(user);
            for (const CEntrance& company : user.entrances) {
                if (toQString(company.name) == companyName) {
                    id = toQString(company.id);
                    break;
                }
            }
        }
        // The index and the text of one change both arrive here; the list
        // is asked for once.
        if (!id.isEmpty() && id != corpId()) {
            setCorpId(id);
        }
        return;
    }
    CUser user;
    orvel()->getCurrentUser(user);
    // Filling the selector must not count as the user picking a company:
    // the first one is selected (and its list asked for) once, here.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const CEntrance& company : user.entrances) {
        if (combo->count() == 0) {
            setCorpId(toQString(company.id));
        }
        combo->addItem(toQString(company.name), toQString(company.id));
    }
    if (user.entrances.size() <= 1) {
        setCorpRowVisible(false);
    }
}

void CApplicationWin::setCorpId(const QString& corpId) {
    setProperty(kCorpIdProperty, corpId);
    orvel()->requestAppList(toUnicode(corpId));
}

QString CApplicationWin::corpId() const {
    return property(kCorpIdProperty).toString();
}

void CApplicationWin::showApps(CDataList* apps) {
    CBaseListWidget* grid = appListWidget();
    grid->clearAll();
    if (!apps) {
        return;
    }
    for (CDataBase* record : apps->elements) {
        const auto* app = dynamic_cast<const CApp*>(record);
        if (!app || !app->isVisible) {
            continue;
        }
        auto* item = new CAppListItem(QIcon(), QString());
        // The icon on disk now (or the default one); a newer one is event 37.
        CPhoto photo;
        orvel()->loadHeadImage(app->id, kAppIconKind, photo);
        setItemIcon(item, &photo);
        applyApp(item, *app);
        grid->addItem(item);
    }
}

void CApplicationWin::applyApp(CAppListItem* item, const CApp& app) {
    item->setText(toQString(app.name));
    item->setAppId(toQString(app.id));
    item->setUrl(toQString(app.url));
    item->setToolTip(plainToolTip(toQString(app.desc)));
}

void CApplicationWin::refreshApp(const CApp& app) {
    CAppListItem* item = findItem(toQString(app.id));
    if (!item) {
        return;
    }
    if (!app.isVisible) {
        delete item;
        return;
    }
    applyApp(item, app);
}

void CApplicationWin::setItemIcon(CAppListItem* item, CPhoto* photo) {
    if (!item || !photo) {
        return;
    }
    QIcon icon;
    if (!photo->image.isNull()) {
        icon = QIcon(QPixmap::fromImage(
            photo->image.scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    item->setIcon(icon);
    item->setSizeHint(kItemSize);
}

CAppListItem* CApplicationWin::findItem(const QString& appId) const {
    const CBaseListWidget* grid = appListWidget();
    for (int row = 0; row < grid->count(); ++row) {
        auto* item = dynamic_cast<CAppListItem*>(grid->item(row));
        if (item && item->appId() == appId) {
            return item;
        }
    }
    return nullptr;
}

void CApplicationWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                             UnicodeString text2, CDataBase* data) {
    (void)text1;
    (void)text2;
    if (status != NS_SUCCESS) {
        return;
    }
    switch (type) {
        case NT_HEAD_IMAGE_READY:
            if (auto* photo = dynamic_cast<CPhoto*>(data)) {
                setItemIcon(findItem(toQString(photo->id)), photo);
            }
            break;
        case NT_APP_LIST:
            showApps(dynamic_cast<CDataList*>(data));
            break;
        case NT_WEB_APP_DATA:
            if (const auto* app = dynamic_cast<const CApp*>(data)) {
                refreshApp(*app);
            }
            break;
        default:
            break;
    }
}

void CApplicationWin::onCurrentTextChanged(QString text) {
    if (!text.isEmpty()) {
        loadCompanies(text);
    }
}

void CApplicationWin::onItemClicked(QListWidgetItem* item) {
    const auto* app = dynamic_cast<const CAppListItem*>(item);
    if (!app) {
        return;
    }
    const QString address =
        toQString(orvel()->expandUrl(toUnicode(app->url()), toUnicode(corpId())));
    const QUrl url(address, QUrl::TolerantMode);
    if (!isWebUrl(url)) {
        // The address comes from the company's server: only web pages are
        // handed to the desktop, never a local file or another program.
        writeLog(QStringLiteral("CApplicationWin"),
                 QStringLiteral("应用地址不是网页地址，未打开：") + address);
        return;
    }
    QDesktopServices::openUrl(url);
}
