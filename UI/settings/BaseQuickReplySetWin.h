#pragma once
// The frame of the quick-reply editor: title bar "设置快捷回复", a text editor
// with one phrase per line, "保存" and "取消". A phrase combo box with
// "添加", "删除" and "修改" is built and wired too, but stays hidden.
#include <QPointer>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/Frame.h"

class CBaseComboBox;
class CCustomTitleBar;
class CHBoxLayout;
class CLabelEx;
class CPushButton;
class CWidget;
class QTextEdit;

class CBaseQuickReplySetWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseQuickReplySetWin(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    CCustomTitleBar* createTitleBar();
    // The editor's plain text; empty without an editor.
    QString text() const;
    void setText(const QString& text);
    CBaseComboBox* comboBox() const { return m_comboBox; }
    QTextEdit* textEdit() const { return m_textEdit; }
    CLabelEx* titleLabel() const { return m_titleLabel; }
    CPushButton* addButton() const { return m_addButton; }
    CPushButton* deleteButton() const { return m_delButton; }
    CPushButton* reviseButton() const { return m_revButton; }
    CPushButton* saveButton() const { return m_saveButton; }
    CPushButton* cancelButton() const { return m_cancelButton; }

    void updateSkin() override;

public slots:
    void onTedText();
    virtual void onBtnAdd();
    virtual void onBtnDel();
    virtual void onBtnRev();
    virtual void onBtnSave();
    virtual void onBtnCancel();
    void onCbbList(CBaseListItemEx* row);

private:
    CCustomTitleBar* m_titleBar = nullptr;
    CLabelEx* m_titleLabel = nullptr;
    CWidget* m_line = nullptr;
    CBaseComboBox* m_comboBox = nullptr;
    QTextEdit* m_textEdit = nullptr;
    CHBoxLayout* m_editBox = nullptr;
    CPushButton* m_addButton = nullptr;
    CPushButton* m_delButton = nullptr;
    CPushButton* m_revButton = nullptr;
    CPushButton* m_saveButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
    // The entry last chosen in the combo box (gone with its entry).
    QPointer<CBaseListItemEx> m_currentRow;
};
