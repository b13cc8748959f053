#pragma once
// The box that offers a newer client version: logo, product name, the new
// version with its description, and the answers "忽略该版本", "下次更新" and
// "立即安装". This base builds the widgets and the skin; its three slots are
// placeholders that CNewVersionWin overrides.
#include <QTextEdit>

#include "UI/Core/Frame.h"

class CCustomTitleBar;
class CLabelEx;
class CPushButton;
class CVBoxLayout;
class CWidget;

// The description: rendered HTML, read-only, which never loads a picture or
// any other resource it names (the text comes from the server).
class CDescriptionView : public QTextEdit {
    Q_OBJECT
public:
    explicit CDescriptionView(QWidget* parent = nullptr);
    // Every resource the text names that was asked for and refused.
    QStringList refusedResources() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QStringList m_refused;
};

class CBaseNewVersionWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseNewVersionWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

    CCustomTitleBar* buildTitleBar();
    void setLogo(const QString& path);
    void setNameText(const QString& text);
    void setVersionText(const QString& text);
    // One paragraph; CR LF, CR and LF become line breaks.
    void setDescription(const QString& description);

    CLabelEx* titleLabel() const { return m_titleLabel; }
    CWidget* logoWidget() const { return m_logoWidget; }
    CLabelEx* nameLabel() const { return m_nameLabel; }
    CLabelEx* versionLabel() const { return m_versionLabel; }
    CDescriptionView* descriptionEdit() const { return m_descriptionEdit; }
    CPushButton* ignoreButton() const { return m_ignoreButton; }
    CPushButton* nextButton() const { return m_nextButton; }
    CPushButton* installButton() const { return m_installButton; }

    void updateSkin() override;

public slots:
    virtual void onbtnIgnore();
    virtual void onbtnNext();
    virtual void onbtnUpdata();

private:
    CCustomTitleBar* m_titleBar = nullptr;
    CLabelEx* m_titleLabel = nullptr;
    CWidget* m_logoWidget = nullptr;
    CLabelEx* m_nameLabel = nullptr;
    CWidget* m_splitLine = nullptr;
    CVBoxLayout* m_infoBox = nullptr;
    CLabelEx* m_versionLabel = nullptr;
    CDescriptionView* m_descriptionEdit = nullptr;
    CPushButton* m_ignoreButton = nullptr;
    CPushButton* m_nextButton = nullptr;
    CPushButton* m_installButton = nullptr;
};
