#pragma once
// The card of a rich-link message: title, description, a "详情" footer with
// an arrow and an optional "new" mark. A click on any of its texts opens the
// address (http and https only) and reports the row to the view.
//
// A work assistant holds thousands of these cards, so a card is drawn from
// its values and gets its widgets only when the pointer comes over it (the
// clicks and the pointing cursor are theirs) or a getter asks for them. The
// drawing lays the card out exactly as the widgets are laid out.
#include "SessionItem.h"
#include "UI/Core/Skin.h"

class CLabel;
class CPushButton;
class QPainter;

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

    // Drawn cards need nothing built to be shown: the view's request to
    // build rows near what is shown leaves them drawn.
    void ensureBuilt() override {}
    // Whether the card's widgets exist.
    bool isBuilt() const override { return m_built; }
    QSize sizeHint() const override;

    void updateSkin() override;

signals:
    void sigLinkClicked(const QString& url);

public slots:
    void onLinkClick(bool checked = false);

protected:
    int measuredHeight() const override;
    void releaseChildren() override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;

private:
    void buildWidgets();
    void drawCard(QPainter& painter);
    QString descriptionHtml() const;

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
