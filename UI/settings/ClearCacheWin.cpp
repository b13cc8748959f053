/*
 * Turns three check boxes into one deletion job. After a confirmation the job runs on a pool
 * thread and its result is posted back to the GUI thread, which moves the display state from 1 to
 * 2 on success or back to 0 on failure. What the job runs is the file-wide cleaner if one is set,
 * otherwise the facade.
 */
#include "ClearCacheWin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "Orvel/Orvel.h"
#include "UI/Core/MessageBox.h"

namespace {
CClearCacheWin::Cleaner g_cleaner;
}  // namespace

CClearCacheWin::CClearCacheWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseClearCacheWin(parent, flags) {}

void CClearCacheWin::setCleaner(Cleaner cleaner) {
    g_cleaner = std::move(cleaner);
}

void CClearCacheWin::onOk() {
    const bool pictures = isPictureChecked();
    const bool files = isFileChecked();
    const bool chats = isChatChecked();
    if (!pictures && !files && !chats) {
        CMessageBox::showMessage(tr("提示"), tr("请选择要清除的缓存!"), this, true, false, true);
        return;
    }
    if (!CMessageBox::showMessage(tr("提示"), tr("确定要清除所选的缓存吗？删除后无法恢复。"), this,
                                  true, true, true)) {
        return;
    }
    setDisplayState(1);
    // The dialog may be closed while the disk works: the result goes to it
    // only while it exists, and always in the GUI thread.
    QPointer<CBaseClearCacheWin> self(this);
    // Copied in the GUI thread, so the job owns its function: a later setCleaner call neither
    // changes a running job nor races with it.
    const Cleaner cleaner = g_cleaner;
    QThreadPool::globalInstance()->start([self, cleaner, pictures, files, chats] {
        const bool done = cleaner ? cleaner(pictures, files, chats)
                                  : orvel()->clearLocalCache(pictures, files, chats);
        // The application object is the context because the worker must not dereference the
        // dialog, which the GUI thread may delete at any moment.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done] {
                if (!self) {
                    return;
                }
                if (done) {
                    self->setDisplayState(2);
                    return;
                }
                // Nothing holds the clear: the records are all still there.
                self->setDisplayState(0);
                CMessageBox::showMessage(
                    tr("提示"), tr("磁盘空间不足，\n聊天记录未能清除，\n请释放空间后再试。"), self,
                    true, false, true);
            },
            Qt::QueuedConnection);
    });
}
