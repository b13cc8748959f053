#pragma once
// The own profile: the head picture as a 320 × 320 area with the name over
// its darkened lower edge, a pen button and "编辑头像"; below it the profile
// rows, the sex radios and one tab per company. This base builds the widgets
// and the skin; its slots are virtual, so the connections made here reach
// CPersonalSettingsWin's overrides. Rows the server's configuration names
// are found case-blind in rowMap.
#include <QMap>
#include <QPair>

#include "UI/Core/Frame.h"

class CCustomTitleBar;
class CHBoxLayout;
class CLabelEx;
class CPushButton;
class CTabWidget;
class CVBoxLayout;
class CWidget;
class PersonalSetItem;
class QRadioButton;

class CBasePersonalSettingsWin : public CFrame {
    Q_OBJECT
public:
    explicit CBasePersonalSettingsWin(QWidget* parent = nullptr,
                                      Qt::WindowFlags flags = Qt::WindowFlags());

    CCustomTitleBar* buildTitleBar();
    void buildHeader();
    void buildBody();

    void setName(const QString& text);
    void setSignature(const QString& text);
    void setDepartment(const QString& text);
    void setPosition(const QString& text);
    void setTelephone(const QString& text);
    void setMobile(const QString& text);
    void setEmail(const QString& text);
    void setQQ(const QString& text);
    void setWeiXin(const QString& text);
    void setIdNumber(const QString& text);
    void setRoom(const QString& text);
    // 1 checks " 男", 2 " 女"; anything else checks neither.
    void setSex(int sex);

    QString name() const;
    QString signature() const;
    QString telephone() const;
    QString mobile() const;
    QString email() const;
    QString qq() const;
    QString weiXin() const;
    // 1 for " 男", 2 for " 女", 0 for neither.
    int sex() const;

    CTabWidget* corpTabWidget() const { return corpTabs; }
    // The picture of the file stretched over the head area; an unreadable
    // file leaves the area as it was.
    void setHeadImage(const QString& path);
    // Every rowMap entry whose key equals key in any letter case.
    void setRowTitle(const QString& key, const QString& title);
    // Hiding also makes the window 26 px shorter per matching entry.
    void setRowHidden(const QString& key, bool hide);
    void setEditButtonsVisible(bool visible);

    void updateSkin() override;

    // For the window's tests and demo.
    CWidget* headArea() const { return headerWidget; }
    CFrame* nameBandPanel() const { return nameBand; }
    CLabelEx* nameText() const { return nameLabel; }
    CPushButton* penBtn() const { return penButton; }
    CPushButton* editHeadBtn() const { return editHeadButton; }
    CPushButton* saveBtn() const { return saveButton; }
    CPushButton* closeBtn() const { return closeButton; }
    QRadioButton* maleButton() const { return maleRadio; }
    QRadioButton* femaleButton() const { return femaleRadio; }
    CLabelEx* sexCaption() const { return sexLabel; }
    // The row and the separator of a rowMap key (exact key), or nulls.
    QPair<QWidget*, QWidget*> rowOf(const QString& key) const { return rowMap.value(key); }
    QStringList rowKeys() const { return rowMap.keys(); }
    // The field rows and separators by member, for the edit-mode tests.
    PersonalSetItem* nameItem() const { return nameRow; }
    PersonalSetItem* signatureItem() const { return signatureRow; }
    PersonalSetItem* departmentItem() const { return departmentRow; }
    PersonalSetItem* positionItem() const { return positionRow; }
    PersonalSetItem* telephoneItem() const { return telephoneRow; }
    PersonalSetItem* mobileItem() const { return mobileRow; }
    PersonalSetItem* emailItem() const { return emailRow; }
    PersonalSetItem* qqItem() const { return qqRow; }
    PersonalSetItem* weiXinItem() const { return weiXinRow; }
    PersonalSetItem* idNumberItem() const { return idNumberRow; }
    PersonalSetItem* roomItem() const { return roomRow; }
    QList<PersonalSetItem*> fieldRows() const;
    QList<PersonalSetItem*> separatorRows() const;

public slots:
    virtual void onBtnPen();
    virtual void onBtnclose();
    virtual void onBtnSve();
    virtual void onBtnSetHead();
    virtual void onCorpTabClicked(QString corpId);

private:
    CWidget* headerWidget = nullptr;
    CCustomTitleBar* titleBar = nullptr;
    CFrame* nameBand = nullptr;
    CLabelEx* nameLabel = nullptr;
    CPushButton* penButton = nullptr;
    CPushButton* editHeadButton = nullptr;
    CVBoxLayout* bodyWidget = nullptr;
    PersonalSetItem* nameRow = nullptr;
    PersonalSetItem* signatureRow = nullptr;
    PersonalSetItem* departmentRow = nullptr;
    PersonalSetItem* positionRow = nullptr;
    PersonalSetItem* telephoneRow = nullptr;
    PersonalSetItem* mobileRow = nullptr;
    PersonalSetItem* emailRow = nullptr;
    PersonalSetItem* qqRow = nullptr;
    PersonalSetItem* weiXinRow = nullptr;
    PersonalSetItem* idNumberRow = nullptr;
    PersonalSetItem* roomRow = nullptr;
    CTabWidget* corpTabs = nullptr;
    PersonalSetItem* nameLine = nullptr;
    PersonalSetItem* signatureLine = nullptr;
    PersonalSetItem* sexLine = nullptr;
    PersonalSetItem* telephoneLine = nullptr;
    PersonalSetItem* mobileLine = nullptr;
    PersonalSetItem* emailLine = nullptr;
    PersonalSetItem* qqLine = nullptr;
    PersonalSetItem* weiXinLine = nullptr;
    PersonalSetItem* idNumberLine = nullptr;
    PersonalSetItem* roomLine = nullptr;
    CPushButton* saveButton = nullptr;
    CPushButton* closeButton = nullptr;
    CLabelEx* sexLabel = nullptr;
    QRadioButton* maleRadio = nullptr;
    QRadioButton* femaleRadio = nullptr;
    // The sex caption with both radios: the row "Sex" hides.
    CHBoxLayout* sexRow = nullptr;
    QMap<QString, QPair<QWidget*, QWidget*>> rowMap;
};
