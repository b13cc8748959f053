#include "SessionTextItem.h"

#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <QtMath>

#include "Bubble.h"
#include "SessionView.h"
#include "SessionFonts.h"
#include "UI/Core/MessageHtml.h"
#include "UI/Core/ShowTextEdit.h"
#include "UI/Core/StyleManager.h"

namespace {

const int kMaxTextWidth = 410;
const int kTextFontPx = 14;

QFont textFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(kTextFontPx);
    return font;
}

// The faces among the program's resources, decoded once for every row: a
// document would read and decode each picture again, for every row and for
// the measuring as well. The document asks for a resource path (":/...")
// as "qrc:/..."; a picture is handed on as an image, which both its
// measuring and its drawing take.
QVariant resourcePicture(int type, const QUrl& name) {
    QString path = name.toString();
    if (path.startsWith(QLatin1String("qrc:"))) {
        path.remove(0, 3);
    }
    if (type != QTextDocument::ImageResource || !path.startsWith(QLatin1Char(':'))) {
        return QVariant();
    }
    static QHash<QString, QImage> pictures;
    auto found = pictures.find(path);
    if (found == pictures.end()) {
        found = pictures.insert(path, QImage(path));
    }
    return found->isNull() ? QVariant() : QVariant(*found);
}

// The text view of a row, with the shared faces.
class CTextView : public CShowTextEdit {
public:
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant picture = resourcePicture(type, name);
        return picture.isValid() ? picture : CShowTextEdit::loadResource(type, name);
    }
};

// The measuring document, with the shared faces.
class CMeasuredText : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant picture = resourcePicture(type, name);
        return picture.isValid() ? picture : QTextDocument::loadResource(type, name);
    }
};

}  // namespace

CSessionTextItem::CSessionTextItem(int side, QWidget* parent) : CSessionRichItem(side, parent) {
    setKind(TextKind);
}

void CSessionTextItem::buildContent() {
    m_textView = new CTextView;
    setYaHeiFont(m_textView, kTextFontPx, QColor(QStringLiteral("#ff282828")));
    CStyleManager style(m_textView);
    style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
    style.setPadding(0);
    style.setBorderWidth(0);
    m_textView->setMaximumWidth(kMaxTextWidth);
    m_textView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_textView->setWordWrapMode(QTextOption::NoWrap);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_textView, &CShowTextEdit::sigResize, this, &CSessionTextItem::updateItemHeight);
    bubble()->setContent(m_textView);
    if (!m_html.isEmpty()) {
        m_textView->setHtml(m_html);
    }
}

QList<QWidget*> CSessionTextItem::contentWidgets() {
    // Mouse events of a text view arrive at its viewport.
    return {textView(), textView()->viewport()};
}

void CSessionTextItem::setHtml(const QString& html) {
    QString linked;
    m_html = linkify(html, linked) ? linked : html;
    m_measured = QSize();
    forgetBuiltHeight();
    if (m_textView) {
        m_textView->setHtml(m_html);
    }
}

void CSessionTextItem::contentReleased() {
    m_textView = nullptr;
    m_reportedHeight = -1;
}

bool CSessionTextItem::holdsUserState() const {
    return m_textView && m_textView->textCursor().hasSelection();
}

QString CSessionTextItem::selectedText() const {
    return m_textView ? m_textView->textCursor().selectedText() : QString();
}

void CSessionTextItem::selectAll() {
    textView()->selectAll();
}

void CSessionTextItem::copy() {
    textView()->copy();
}

CShowTextEdit* CSessionTextItem::textView() {
    ensureBuilt();
    return m_textView;
}

void CSessionTextItem::updateItemHeight() {
    // The text view has just fixed its size: the layouts between it and the
    // row take it now, from the inside out, rather than one per turn of the
    // event loop (the row would size itself from the view's default size).
    for (QWidget* box = m_textView ? m_textView->parentWidget() : nullptr; box && box != this;
         box = box->parentWidget()) {
        if (QLayout* boxLayout = box->layout()) {
            boxLayout->activate();
        }
    }
    layout()->activate();
    adjustSize();
    updateGeometry();
    if (height() == m_reportedHeight) {
        return;
    }
    CSessionView* view = sessionView();
    if (view && view->updateItemSize(this)) {
        m_reportedHeight = height();
    }
}

void CSessionTextItem::paintEvent(QPaintEvent* event) {
    CSessionRichItem::paintEvent(event);
    if (m_textView && height() < m_textView->maximumHeight()) {
        updateItemHeight();
    }
}

QSize CSessionTextItem::measuredContentSize() const {
    // The text view's own sizing, without the view: one line as wide as it
    // needs up to the limit, else wrapped at the limit.
    if (m_measured.isValid()) {
        return m_measured;
    }
    CMeasuredText doc;
    doc.setDefaultFont(textFont());
    doc.setHtml(m_html);
    doc.setTextWidth(-1);
    if (doc.size().width() < kMaxTextWidth) {
        m_measured = QSize(qCeil(doc.size().width()), qCeil(doc.size().height()));
        return m_measured;
    }
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setTextWidth(kMaxTextWidth - 1);
    m_measured = QSize(kMaxTextWidth, qCeil(doc.size().height()));
    return m_measured;
}
