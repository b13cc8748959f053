#pragma once
// What the message-manager tests share: the core without a server for user
// "u1" whose store the tests fill through the data layer, stored messages
// of every kind, and a probe that reads (and answers) the menu a slot opens.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTimer>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "fixtures/OfflineCore.h"

// 2026-12-01 08:00:00 UTC.
constexpr qint64 kHistoryBase = 1796112000000LL;

struct StoredMessage {
    QString conversation;
    QString id;
    qint64 time = 0;
    int type = MsgTypeText;
    QString text;
    QString sender = QStringLiteral("张三");
    int belong = ConversationUser;
    // Files: the local path; images: the attachment id ("" gives the id).
    QString local;
    double length = 0;
};

inline QString historyImageDir(bool thumbnail) {
    const CAppPaths& paths = orvel()->config()->paths;
    return QDir::cleanPath(toQString(thumbnail ? paths.imgThumbnailDir : paths.imgDir));
}

inline bool storeHistoryMessage(const StoredMessage& m) {
    CMessage message;
    message.id = toUnicode(m.id);
    message.time = m.time;
    message.sourceId = toUnicode(m.belong == ConversationGroup ? QStringLiteral("u2")
                                                               : m.conversation);
    message.sourceName = toUnicode(m.sender);
    message.targetId = toUnicode(m.belong == ConversationGroup ? m.conversation : "u1");
    message.des = true;
    message.belong = m.belong;
    message.status = 2;
    CMsgAttachBase kind;
    kind.msgType = m.type;
    CMsgAttachBase* attach = cloneMsgAttach(&kind);
    attach->text = toUnicode(m.text);
    attach->length = m.length;
    if (m.type == MsgTypeImage) {
        attach->attachId = toUnicode(m.local.isEmpty() ? m.id : m.local);
        attach->attachExt = L"png";
    } else if (m.type == MsgTypeFile) {
        attach->attachPath = toUnicode(m.local);
    }
    message.attach = attach;
    return CDataManager::instance()->saveMessage(message);
}

// A small picture file at path (its folder made first).
inline bool writePicture(const QString& path, QColor colour = QColor(Qt::darkCyan)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Reads the menu a call opens: the texts of its visible entries, and picks
// one (or none).
class VisibleMenuProbe {
public:
    template <class Open>
    QStringList run(Open open, const QString& choose = QString()) {
        m_choose = choose;
        m_texts.clear();
        m_seen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] { look(); });
        poll.start();
        open();
        poll.stop();
        return m_texts;
    }
    bool opened() const { return m_seen; }

private:
    void look() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || m_seen) {
            return;
        }
        m_seen = true;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isVisible()) {
                m_texts << action->text();
                if (action->text() == m_choose) {
                    chosen = action;
                }
            }
        }
        menu->close();
        if (chosen) {
            chosen->trigger();
        }
    }

    QString m_choose;
    QStringList m_texts;
    bool m_seen = false;
};
