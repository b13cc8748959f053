#pragma once
// The clear-cache dialog the settings window opens: "确定" asks once more,
// then deletes the chosen caches off the GUI thread ("正在删除..." until
// done, then "删除完毕"). "图片" is the user's downloaded pictures and
// thumbnails, "文件" the received files below the user's own "files/" folder
// (never a folder the user chose), "聊天记录" the stored messages of every
// conversation. A clear of the chat records the store refuses is done once
// it writes again (the chats show it done meanwhile); one that cannot even
// be kept for that is told to the user, and the choices come back.
#include <functional>

#include "BaseClearCacheWin.h"

class CClearCacheWin : public CBaseClearCacheWin {
public:
    explicit CClearCacheWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void onOk() override;

    // Test seam: what runs on the worker thread in place of
    // COrvel::clearLocalCache, with its result. Empty: the facade.
    using Cleaner = std::function<bool(bool pictures, bool files, bool chats)>;
    static void setCleaner(Cleaner cleaner);
};
