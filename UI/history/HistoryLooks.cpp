/*
 * Styles the rows' widgets and measures text and pictures for rows that have no widgets yet.
 * Styling goes through styleOnce, which collects the values and writes one sheet. Label and text
 * heights come from two long-lived probes styled by the same functions as the real children, so a
 * change to a row's font must reach its probe too. Picture sizes come from the file's structure,
 * with the placeholder picture as fallback.
 */
#include "HistoryLooks.h"

#include <QHash>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QWidget>

#include "HistoryTextView.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"

namespace {

const int kPictureWidth = 256;
const int kPictureHeight = 128;
// Names repeat; other texts are mostly distinct, so the cache is bounded.
const int kLabelCacheSize = 4096;

// Holds the sheet back until every value is set.
class CBatchStyle : public CStyleManager {
public:
    explicit CBatchStyle(QWidget* widget) : CStyleManager(widget) {}
    // The setters end up here after each value; until commit() their sheets are dropped, and
    // reapply() then writes the complete one.
    void applyStyleSheet(const QString& css) override {
        if (m_ready) {
            CStyleManager::applyStyleSheet(css);
        }
    }
    void commit() {
        m_ready = true;
        reapply();
    }

private:
    bool m_ready = false;
};

// Made on first use and kept. The font must equal that of the name and time labels in message
// rows, and ensurePolished puts the sheet's font into effect before the first measurement.
CLabel* labelProbe() {
    static CLabel* probe = [] {
        auto* label = new CLabel;
        label->setObjectName(QStringLiteral("nameLabel"));
        label->setOpenExternalLinks(false);
        setHistoryFont(label, 12, QColor(QStringLiteral("#ff2dc1fd")));
        label->ensurePolished();
        return label;
    }();
    return probe;
}

// A document set up as the text view's own: font, margin, wrapping and the
// device it is laid out for (which decides the metrics of text and faces).
QTextDocument* textProbe() {
    static QTextDocument* document = [] {
        auto* view = new CHistoryTextView;
        styleHistoryText(view);
        view->ensurePolished();
        // A second document, owned by the view that lends its settings and viewport, so measuring
        // does not touch the view's own text. That view has to live as long as the probe.
        auto* doc = new QTextDocument(view);
        doc->setDefaultFont(view->document()->defaultFont());
        doc->setDocumentMargin(view->document()->documentMargin());
        doc->setDefaultTextOption(view->document()->defaultTextOption());
        doc->setDefaultStyleSheet(view->document()->defaultStyleSheet());
        doc->setUndoRedoEnabled(false);
        doc->documentLayout()->setPaintDevice(view->viewport());
        return doc;
    }();
    return document;
}

}  // namespace

void styleOnce(QWidget* widget, const std::function<void(CStyleManager&)>& set) {
    CBatchStyle style(widget);
    set(style);
    style.commit();
}

void setHistoryFont(QWidget* widget, int pixels, const QColor& colour) {
    styleOnce(widget, [&](CStyleManager& style) {
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(pixels);
        // Without a valid colour the font colour is left alone, as for the labels of the file
        // card.
        if (colour.isValid()) {
            style.setFontColor(colour);
        }
    });
}

void styleHistoryText(CHistoryTextEdit* view) {
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (view->objectName().isEmpty()) {
        view->setObjectName(QStringLiteral("textView"));
    }
    styleOnce(view, [](CStyleManager& style) {
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(12);
        style.setFontColor(QColor(QStringLiteral("#ff282828")));
        style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
        style.setPadding(0);
        style.setBorderWidth(0);
    });
}

int historyLabelHeight(const QString& text) {
    static QHash<QString, int> heights;
    // The text alone is the key, since the probe's font does not change.
    const auto found = heights.constFind(text);
    if (found != heights.cend()) {
        return found.value();
    }
    CLabel* probe = labelProbe();
    probe->setText(text);
    const int height = probe->sizeHint().height();
    // Emptied as a whole: with 4096 texts kept, the next new one clears them and is then the only
    // entry.
    if (heights.size() >= kLabelCacheSize) {
        heights.clear();
    }
    heights.insert(text, height);
    return height;
}

int historyTextHeight(const QString& html, int textWidth) {
    QTextDocument* doc = textProbe();
    doc->setHtml(html);
    // Clamped because QTextDocument takes a width of -1 as no wrapping at all, which would give a
    // row narrower than its margins a one-line height. The fraction is cut as in
    // CHistoryMsgItem::updateItemHeight, so both give the same height.
    doc->setTextWidth(qMax(0, textWidth));
    return int(doc->size().height());
}

QString historyPicturePlaceholder() {
    return uiSkinFolder() + QStringLiteral("/SessionView/defualt_img.png");
}

QSize historyPictureSize(const QString& path, bool* placeholder) {
    // Only the picture's structure is walked (bounded, no decoding): the
    // size is all a row needs before it shows. A GIF's size is its screen's.
    return historyPictureSizeOf(path.isEmpty() ? QSize() : pictureSizeOf(toUnicode(path)),
                                placeholder);
}

QSize historyPictureSizeOf(const QSize& walked, bool* placeholder) {
    QSize size = walked;
    // A default QSize is -1 x -1, so an empty path counts as unreadable here too.
    const bool unreadable = size.width() < 1 || size.height() < 1;
    if (placeholder) {
        *placeholder = unreadable;
    }
    if (unreadable) {
        size = pictureSizeOf(toUnicode(historyPicturePlaceholder()));
    }
    // The placeholder could not be read either: the picture takes no room, and placeholder still
    // reports true.
    if (size.width() < 1 || size.height() < 1) {
        return QSize(0, 0);
    }
    return fitSize(size.width(), size.height(), kPictureWidth, kPictureHeight);
}
