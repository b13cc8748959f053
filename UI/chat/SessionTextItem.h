#pragma once
// Text with faces and links in a bubble, at most 410 px wide.
#include "SessionRichItem.h"

class CShowTextEdit;

class CSessionTextItem : public CSessionRichItem {
    Q_OBJECT
public:
    explicit CSessionTextItem(int side, QWidget* parent = nullptr);

    // Web addresses in the HTML become links.
    void setHtml(const QString& html);
    QString html() const { return m_html; }
    QString selectedText() const;
    void selectAll();
    void copy();
    CShowTextEdit* textView();

public slots:
    // Keeps the row and its list entry as high as the text; nothing when the
    // height did not change.
    void updateItemHeight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void buildContent() override;
    QList<QWidget*> contentWidgets() override;
    QSize measuredContentSize() const override;
    void contentReleased() override;
    bool holdsUserState() const override;

private:
    QString m_html;
    CShowTextEdit* m_textView = nullptr;
    int m_reportedHeight = -1;
    // The layout of the text costs more than anything else of an unbuilt
    // row: measured once per text.
    mutable QSize m_measured;
};
