#pragma once
// The card of a rich-link message: title, description, a "详情" footer with
// an arrow and an optional "new" mark. A click on any of its texts opens the
// address (http and https only) and reports the row to the view.
#include "SessionItem.h"
#include "UI/Core/Skin.h"

class CLabel;
class CPushButton;

class CSessionRichLinkItem : public CSessionItem, public CSkin {
    Q_OBJECT
public:
    explicit CSessionRichLinkItem(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setDescription(const QString& text);
    void setUrl(const QString& url);
    QString url() const { return m_url; }
    void setNewMarkVisible(bool visible);

    CLabel* titleLabel() const { return m_title; }
    CLabel* descriptionLabel() const { return m_description; }
    CLabel* detailLabel() const { return m_detail; }
    CPushButton* arrowButton() const { return m_arrow; }
    CPushButton* newMark() const { return m_newMark; }
    CVBoxLayout* card() const { return m_card; }

    void updateSkin() override;

signals:
    void sigLinkClicked(const QString& url);

public slots:
    void onLinkClick(bool checked = false);

private:
    CLabel* m_title = nullptr;
    CLabel* m_description = nullptr;
    CLabel* m_detail = nullptr;
    CHBoxLayout* m_footer = nullptr;
    CPushButton* m_arrow = nullptr;
    CVBoxLayout* m_card = nullptr;
    CPushButton* m_newMark = nullptr;
    QString m_url;
};
