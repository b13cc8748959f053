#pragma once
// The main window's slim tip for its local storage: a line or two of plain
// text (a write that failed, a damaged store set aside) on a pale amber band
// with a close button. The main window places it over the foot of the
// conversation list, outside every layout, so showing it moves nothing.
#include <QColor>
#include <QList>
#include <QStringList>

#include "UI/Core/Skin.h"
#include "UI/Core/Widget.h"

class QLabel;
class QVBoxLayout;
class CPushButton;

class CStorageTipBar : public CWidget, public CSkin {
    Q_OBJECT
public:
    explicit CStorageTipBar(QWidget* parent = nullptr);

    // Shows the lines, one under the other; none hides the bar.
    void setLines(const QStringList& lines);
    // The lines shown, joined by line breaks.
    QString text() const;
    // The height the bar needs at that width (long lines wrap).
    int heightFor(int width) const;
    CPushButton* closeButton() const { return m_close; }

    void updateSkin() override;

signals:
    // The user closed the tip.
    void closeClicked();

private:
    void styleText(QLabel* label) const;

    QStringList m_lines;
    // One label per line, one under the other.
    QVBoxLayout* m_texts = nullptr;
    QList<QLabel*> m_labels;
    QColor m_textColor;
    CPushButton* m_close = nullptr;
};
