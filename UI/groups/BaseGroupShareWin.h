#pragma once
// The frame of a group's shared-files window: its own title bar, a top bar
// with the file count and "上传", and one content area that shows the loading
// animation, the file list or an error text. It takes dragged files and the
// list's context menu and wires the rows' file buttons to its slots, whose
// bodies the concrete window (CGroupShareWin) fills in.
#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CCustomTitleBar;
class CGifControl;
class CHBoxLayout;
class CLabelEx;
class CPushButton;

class CBaseGroupShareWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseGroupShareWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

    CCustomTitleBar* buildTitleBar();
    void setTitleText(const QString& text);
    // 0 list shown, 1 error shown (text, or "加载错误!" when empty), 2 loading;
    // any other state changes nothing.
    void setLoadState(int state, const QString& text);
    void setItemCount(int n);
    CBaseListWidget* fileList() const { return m_fileList; }

    // The row context menu; the base offers "删除" for a row under the cursor.
    virtual void showItemMenu();
    // One dropped URL in its local-file form.
    virtual void onFileDropped(const QString& path);

    void updateSkin() override;

    // Read by tests and the demos.
    CLabelEx* titleLabel() const { return m_titleLabel; }
    CLabelEx* errorLabel() const { return m_errorLabel; }
    CLabelEx* countLabel() const { return m_countLabel; }
    CPushButton* uploadButton() const { return m_uploadButton; }
    CGifControl* loadingAnimation() const { return m_loadingGif; }
    CHBoxLayout* loadingBox() const { return m_loadingBox; }

public slots:
    virtual void onbtnUpload();
    virtual void onbtnDownload(QString id);
    virtual void onbtnLook(QString id);
    virtual void onbtnPause(QString id);
    virtual void onbtnContinue(QString id);
    virtual void onbtnDownload(CBaseListItemEx* row);
    virtual void onbtnLook(CBaseListItemEx* row);
    virtual void onbtnPause(CBaseListItemEx* row);
    virtual void onRemoveItem(bool checked);
    virtual void onOpenFolder(bool checked);
    void onItemCount(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CCustomTitleBar* m_titleBar = nullptr;
    CLabelEx* m_titleLabel = nullptr;
    CLabelEx* m_errorLabel = nullptr;
    CHBoxLayout* m_topBar = nullptr;
    CLabelEx* m_countLabel = nullptr;
    CPushButton* m_uploadButton = nullptr;
    CBaseListWidget* m_fileList = nullptr;
    CHBoxLayout* m_loadingBox = nullptr;
    CGifControl* m_loadingGif = nullptr;
};
