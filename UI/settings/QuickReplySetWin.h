#pragma once
// The quick-reply editor: the stored phrases one per line; "保存" stores every
// line that holds more than white space, exactly as typed.
#include "BaseQuickReplySetWin.h"

class CQuickReplySetWin : public CBaseQuickReplySetWin {
    Q_OBJECT
public:
    explicit CQuickReplySetWin(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());

    void saveReplies();

public slots:
    void onBtnAdd() override;
    void onBtnDel() override;
    void onBtnRev() override;
    void onBtnSave() override;
    void onBtnCancel() override;
};

// The phrases of an editor text: each line (split at "\n") that holds more
// than white space, unchanged.
QStringList quickReplyLines(const QString& text);
