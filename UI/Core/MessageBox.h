#pragma once
// The client's one message box: a title line, a centred text and up to two
// buttons ("确定", "取消"), run application-modal through showMessage.
#include <functional>

#include "Frame.h"

class CLabel;
class CPushButton;

class CMessageBox : public CFrame {
    Q_OBJECT
public:
    explicit CMessageBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Shows the box and returns once it has closed: true when "确定" closed it.
    static bool showMessage(const QString& title, const QString& text, QWidget* parent, bool modal,
                            bool showCancel, bool showOk);

    // Tests answer boxes without a modal loop: while an answerer is set,
    // showMessage hands it the call instead of showing a box and returns its
    // answer. An empty function restores the real box.
    using Answerer = std::function<bool(const QString& title, const QString& text, QWidget* parent,
                                        bool showCancel, bool showOk)>;
    static void setAnswerer(Answerer answerer);

    void setTitle(const QString& title);
    void setText(const QString& text);
    void setOkVisible(bool visible);
    void setCancelVisible(bool visible);
    CLabel* textLabel() const { return m_textLabel; }
    bool isConfirmed() const { return m_confirmed; }

    void updateSkin() override;

signals:
    void okClick();
    void cancelClick();

public slots:
    void onOkClick(bool checked);
    void onCancelClick(bool checked);

private:
    bool m_confirmed = false;
    CLabel* m_textLabel = nullptr;
    CLabel* m_titleLabel = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
};
