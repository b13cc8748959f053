#pragma once
// The card of a rich-link message: title, description, a "详情" footer with
// an arrow and an optional "new" mark. A click on any of its texts opens the
// address (http and https only) and reports the row to the view. The card's
// widgets are built when the row comes near view (or a getter asks for
// them); until then the setters only keep their values.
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

    QString title() const { return m_titleText; }
    bool newMarkVisible() const { return m_newMarkVisible; }
    CLabel* titleLabel();
    CLabel* descriptionLabel();
    CLabel* detailLabel();
    CPushButton* arrowButton();
    CPushButton* newMark();
    CVBoxLayout* card();

    void ensureBuilt() override;
    bool isBuilt() const override { return m_built; }

    void updateSkin() override;

signals:
    void sigLinkClicked(const QString& url);

public slots:
    void onLinkClick(bool checked = false);

protected:
    int measuredHeight() const override;

private:
    bool m_built = false;
    QString m_titleText;
    QString m_descriptionText;
    bool m_hasDescription = false;
    bool m_newMarkVisible = true;
    CLabel* m_title = nullptr;
    CLabel* m_description = nullptr;
    CLabel* m_detail = nullptr;
    CHBoxLayout* m_footer = nullptr;
    CPushButton* m_arrow = nullptr;
    CVBoxLayout* m_card = nullptr;
    CPushButton* m_newMark = nullptr;
    QString m_url;
};
