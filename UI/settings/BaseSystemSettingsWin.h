#pragma once
// The settings page of the logged-in user: the account with log-out, three
// switches, the save folder, the send key, the two global hot keys and the
// version with its upgrade button. This base builds the widgets and the skin;
// its ten slots are placeholders that CSystemSettingsWin overrides.
#include <QPair>

#include "UI/Core/Frame.h"

class CBaseComboBox;
class CCustomTitleBar;
class CLabelEx;
class CPushButton;
class CRedDot;
class CWidget;
class QCheckBox;
class QLineEdit;

class CBaseSystemSettingsWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseSystemSettingsWin(QWidget* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());

    void setUserName(const QString& name);
    QString userName() const;
    void setDepartment(const QString& department);
    QString department() const;
    void setVersionText(const QString& text);
    QString versionText() const;
    void setSavePath(const QString& path);
    QString savePath() const;
    void setNewMsgChecked(bool on);
    bool isNewMsgChecked() const;
    void setAutoStartChecked(bool on);
    bool isAutoStartChecked() const;
    void setSplitScreenChecked(bool on);
    bool isSplitScreenChecked() const;
    // true: "Enter" (row 0); false: "Ctrl + Enter" (row 1).
    void setEnterSends(bool enter);
    bool enterSends() const;
    // Remember the pair and show its text on the button.
    void setScreenShotHotKey(int key, int modifiers);
    QPair<int, int> screenShotHotKey() const { return m_screenShotKey; }
    void setHomeHotKey(int key, int modifiers);
    QPair<int, int> homeHotKey() const { return m_homeKey; }
    void setNewVersionDotVisible(bool visible);
    bool isNewVersionDotVisible() const;
    // The picture of the file, scaled to the head widget; an unreadable file
    // changes nothing.
    void setHeadImage(const QString& path);

    // The widgets, for the window's own subclasses and tests.
    CLabelEx* headingLabel() const { return m_heading; }
    CWidget* headWidget() const { return m_head; }
    CLabelEx* nameLabel() const { return m_nameLabel; }
    CLabelEx* departmentLabel() const { return m_departmentLabel; }
    CPushButton* logoutButton() const { return m_logoutButton; }
    QCheckBox* newMsgBox() const { return m_newMsgBox; }
    QCheckBox* autoStartBox() const { return m_autoStartBox; }
    QCheckBox* splitScreenBox() const { return m_splitScreenBox; }
    CBaseComboBox* sendKeyBox() const { return m_sendKeyBox; }
    QLineEdit* savePathEdit() const { return m_savePathEdit; }
    CPushButton* changePathButton() const { return m_changePathButton; }
    CPushButton* screenShotButton() const { return m_screenShotButton; }
    CPushButton* homeButton() const { return m_homeButton; }
    CLabelEx* versionLabel() const { return m_versionLabel; }
    CPushButton* upgradeButton() const { return m_upgradeButton; }
    CPushButton* clearCacheButton() const { return m_clearCacheButton; }
    CRedDot* newVersionDot() const { return m_newVersionDot; }

    void updateSkin() override;

public slots:
    virtual void onSavePath();
    virtual void onbtnQuit();
    virtual void onbtnVersion();
    virtual void onbtnClear();
    virtual void onbtnScreenShot();
    virtual void onbtnHome();
    virtual void onbtnSendMsg(int index);
    virtual void onckNewMsg(bool checked);
    virtual void onckAutoStart(bool checked);
    virtual void onckSplitScreen(bool checked);

protected:
    void buildPages();
    void mousePressEvent(QMouseEvent* event) override;

private:
    CCustomTitleBar* buildTitleBar();
    // The placeholder capture: the dialog's accepted pair, unregistered.
    void captureUnregistered(bool screenShot);

    CCustomTitleBar* m_titleBar = nullptr;
    CLabelEx* m_heading = nullptr;
    CWidget* m_head = nullptr;
    CLabelEx* m_nameLabel = nullptr;
    CLabelEx* m_departmentLabel = nullptr;
    CPushButton* m_logoutButton = nullptr;
    QCheckBox* m_newMsgBox = nullptr;
    QCheckBox* m_autoStartBox = nullptr;
    QCheckBox* m_splitScreenBox = nullptr;
    CBaseComboBox* m_sendKeyBox = nullptr;
    CLabelEx* m_pathCaption = nullptr;
    QLineEdit* m_savePathEdit = nullptr;
    CPushButton* m_changePathButton = nullptr;
    CLabelEx* m_sendKeyCaption = nullptr;
    CLabelEx* m_screenShotCaption = nullptr;
    CLabelEx* m_homeCaption = nullptr;
    CPushButton* m_screenShotButton = nullptr;
    CPushButton* m_homeButton = nullptr;
    CLabelEx* m_versionLabel = nullptr;
    CPushButton* m_upgradeButton = nullptr;
    CPushButton* m_clearCacheButton = nullptr;
    QPair<int, int> m_screenShotKey{0, 0};
    QPair<int, int> m_homeKey{0, 0};
    CRedDot* m_newVersionDot = nullptr;
};
