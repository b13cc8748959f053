#pragma once
// The dialog that offers to delete the local caches: "图片", "文件" and
// "聊天记录", confirmed with "确定" or left with "关闭". Display state 0 shows
// the choices, 1 the loading animation with "正在删除...", 2 "删除完毕". This
// base builds the widgets and the skin; CClearCacheWin gives "确定" its work.
#include "UI/Core/Frame.h"

class CGifControl;
class CHBoxLayout;
class CLabel;
class CPushButton;
class CVBoxLayout;
class QCheckBox;

class CBaseClearCacheWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseClearCacheWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

    // 0 options, 1 deleting, 2 done; any other value changes nothing.
    void setDisplayState(int state);
    int displayState() const { return m_state; }

    bool isPictureChecked() const;
    bool isFileChecked() const;
    bool isChatChecked() const;
    CPushButton* getOkButton() const { return m_okButton; }
    CPushButton* getCloseButton() const { return m_closeButton; }

    QCheckBox* pictureCheck() const { return m_pictureCheck; }
    QCheckBox* fileCheck() const { return m_fileCheck; }
    QCheckBox* chatCheck() const { return m_chatCheck; }
    CVBoxLayout* progressBox() const { return m_progressBox; }
    CHBoxLayout* optionsRow() const { return m_optionsRow; }
    CLabel* progressLabel() const { return m_progressLabel; }
    CGifControl* loadingGif() const { return m_loadingGif; }

    void updateSkin() override;

public slots:
    virtual void onOk();
    virtual void onClose();

private:
    QCheckBox* m_pictureCheck = nullptr;
    QCheckBox* m_fileCheck = nullptr;
    QCheckBox* m_chatCheck = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_closeButton = nullptr;
    CHBoxLayout* m_splitLine = nullptr;
    CVBoxLayout* m_progressBox = nullptr;
    CHBoxLayout* m_optionsRow = nullptr;
    CLabel* m_progressLabel = nullptr;
    CGifControl* m_loadingGif = nullptr;
    int m_state = -1;
};
