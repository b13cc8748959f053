#include "TextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QtMath>

#include "FaceManager.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "UI/Core/Menu.h"
#include "UI/Core/WindowHelpers.h"

namespace {
const char kAtKeyPos[] = "atKeyPos";
const char kAtKey[] = "atKey";
const int kPastedFaceSize = 24;

// A copied web address may carry an encoded line break after it; only the
// part before the first one is the address.
QString webAddressText(const QString& url) {
    const QLatin1String slashBreak("/%0A");
    const QLatin1String lineBreak("%0A");
    if (url.contains(slashBreak)) {
        return url.split(slashBreak).first();
    }
    if (url.contains(lineBreak)) {
        return url.split(lineBreak).first();
    }
    return url;
}
}  // namespace

QString savePastedPicture(const QImage& image, const QString& folder) {
    if (image.isNull()) {
        return QString();
    }
    const QString path = folder + createUuidString() + QStringLiteral(".png");
    // Written beside its final name and renamed at the end, so a failed write
    // leaves nothing half-written.
    return saveImageFile(image, toUnicode(path), toUnicode(path)) ? path : QString();
}

CTextEdit::CTextEdit(QWidget* parent) : QTextEdit(parent) {
    setWidget(this);
    setReadOnly(false);
    setProperty(kAtKeyPos, -1);
    setProperty(kAtKey, QString());
    installEventFilter(this);
    connect(this, SIGNAL(textChanged()), this, SLOT(onTextChanged()));
}

int CTextEdit::atKeyPos() const {
    return property(kAtKeyPos).toInt();
}

QString CTextEdit::atKey() const {
    return property(kAtKey).toString();
}

void CTextEdit::setAtKey(const QString& key) {
    if (key == atKey() || !isAtKeyActive()) {
        return;
    }
    setProperty(kAtKey, key);
    emit atKeyChanged(key);
}

void CTextEdit::setAtKeyStatus(bool on) {
    if (on != isAtKeyActive()) {
        // Listeners still see the old state while they are told.
        emit atKeyStatusChanged(on);
    }
    setProperty(kAtKeyPos, on ? textCursor().position() : -1);
}

void CTextEdit::onTextChanged() {
    const QTextCursor cursor = textCursor();
    const int inBlock = cursor.positionInBlock();
    const QString blockText = cursor.block().text();
    if (inBlock > 0 && inBlock <= blockText.size() &&
        blockText.at(inBlock - 1) == QLatin1Char('@')) {
        setAtKeyStatus(true);
        setAtKey(QString());
        return;
    }
    if (!isAtKeyActive()) {
        return;
    }
    const int start = atKeyPos();
    // A line break typed after the "@" ends the mention: a key never spans
    // paragraphs.
    const bool sameParagraph = document()->findBlock(start) == cursor.block();
    if (start < cursor.position() && sameParagraph) {
        QTextCursor key(document());
        key.setPosition(start);
        key.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        setAtKey(key.selectedText());
    } else {
        setAtKeyStatus(false);
    }
}

void CTextEdit::insertAtMember(const QString& name) {
    const int start = atKeyPos();
    const QString key = atKey();
    setAtKeyStatus(false);
    if (start >= 0) {
        const int last = document()->characterCount() - 1;
        QTextCursor cursor(document());
        cursor.setPosition(qMin(start, last));
        cursor.setPosition(qMin(start + key.size(), last), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    // A member's name is outside text: inserted as typed, never as markup.
    insertPlainText(name + QLatin1Char(' '));
}

bool CTextEdit::fitImage(QImage& image) {
    if (image.isNull()) {
        return false;
    }
    const QSize fitted = fittedImageSize(image.size());
    if (fitted != image.size()) {
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return true;
}

QSize CTextEdit::fittedImageSize(const QSize& size) const {
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    const int W = size.width();
    const int H = size.height();
    if (size.isEmpty() || (W <= vw && H <= vh)) {
        return size;
    }
    const bool tooWide = W > vw;
    const bool tooHigh = H > vh;
    int w = 0;
    int h = 0;
    if (tooHigh && (!tooWide || H >= W)) {
        h = vh;
        w = W * vh / H;
    } else {
        w = vw;
        h = H * vw / W;
    }
    const qint64 m = qMin(vw, vh);
    if (m * m < qint64(w) * h) {
        const float r = float(std::sqrt(double(m * m) / (double(w) * h)));
        h = int(r * h);
        w = int(r * w);
    }
    return size.scaled(w, h, Qt::KeepAspectRatio);
}

void CTextEdit::insertImage(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // A copied chat picture is a received file: judged by its structure
    // here, decoded by the loader at the size shown, away from the window.
    const QSize size = pictureSizeOf(toUnicode(path));
    if (size.isEmpty()) {
        return;
    }
    const QSize shown = fittedImageSize(size);
    if (shown.isEmpty()) {
        return;
    }
    QImage place(shown, QImage::Format_ARGB32_Premultiplied);
    place.fill(Qt::transparent);
    insertPicture(path, place);
    m_shownSizes.insert(path, shown);
    loadPictureAsync(CPictureRequest{path, shown, PictureFit::Inside, false}, this,
                     [this, path, shown](const CDecodedPicture& picture) {
                         // A picture that cannot be shown leaves its place
                         // empty; one inserted again since at another size
                         // keeps its newer place. (The document is not asked
                         // for its resource: one it no longer holds it would
                         // read from the file and decode here.)
                         if (picture.isNull() || m_shownSizes.value(path) != shown) {
                             return;
                         }
                         const QImage image =
                             picture.image.size() == shown
                                 ? picture.image
                                 : picture.image.scaled(shown, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
                         document()->addResource(QTextDocument::ImageResource, QUrl(path), image);
                         viewport()->update();
                     });
}

void CTextEdit::insertPicture(const QString& path, const QImage& shown) {
    QTextCursor cursor = textCursor();
    if (cursor.position() > 0 && !cursor.block().text().isEmpty()) {
        cursor.insertText(QStringLiteral(" "));
    }
    document()->addResource(QTextDocument::ImageResource, QUrl(path), shown);
    QTextImageFormat format;
    format.setName(path);
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral(" "));
    setTextCursor(cursor);
}

void CTextEdit::initMenu() {
    createMenu();
}

void CTextEdit::createMenu() {
    // CMenu carries the kit's standard menu look.
    m_menu = new CMenu(this);
    auto makeAction = [this](const QString& text, const char* slot) {
        auto* action = new QAction(text, this);
        action->setIconVisibleInMenu(false);
        connect(action, SIGNAL(triggered(bool)), this, slot);
        m_menu->addAction(action);
        return action;
    };
    m_copyAction = makeAction(QStringLiteral("复制"), SLOT(copy()));
    m_cutAction = makeAction(QStringLiteral("剪切"), SLOT(cut()));
    m_pasteAction = makeAction(QStringLiteral("粘贴"), SLOT(paste()));
}

void CTextEdit::showEvent(QShowEvent* event) {
    if (!m_menuBuilt) {
        initMenu();
        m_menuBuilt = true;
    }
    QTextEdit::showEvent(event);
}

void CTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_menu) {
        return;
    }
    m_copyAction->setVisible(true);
    m_cutAction->setVisible(true);
    m_pasteAction->setVisible(true);
    if (!textCursor().hasSelection()) {
        m_copyAction->setVisible(false);
        m_cutAction->setVisible(false);
    }
    if (focusWidget() != this || isReadOnly()) {
        m_cutAction->setVisible(false);
        m_pasteAction->setVisible(false);
    }
    event->accept();
    m_menu->exec(QCursor::pos());
}

void CTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QTextEdit::mouseDoubleClickEvent(event);
    const QTextCharFormat format = textCursor().charFormat();
    if (!format.isImageFormat()) {
        return;
    }
    // Only a picture file is handed to the system; anything else the name
    // might point at is never opened from here.
    const QString name = format.toImageFormat().name();
    if (pathExists(name) && hasImageSuffix(name)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(name));
    }
}

bool CTextEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::InputMethod && !hasFocus()) {
        // Composed text never lands in an editor the user is not typing in.
        static_cast<QInputMethodEvent*>(event)->setCommitString(QString(), 0, 0);
    }
    return QTextEdit::eventFilter(watched, event);
}

void CTextEdit::mousePressEvent(QMouseEvent* event) {
    QTextEdit::mousePressEvent(event);
    setAtKeyStatus(false);
}

void CTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
}

void CTextEdit::resizeEvent(QResizeEvent* event) {
    if (maximumWidth() != QWIDGETSIZE_MAX) {
        const QSizeF size = document()->size();
        const int dw = int(size.width());
        const int dh = int(size.height());
        if (dw >= maximumWidth()) {
            setWordWrapMode(QTextOption::WrapAnywhere);
            setMinimumWidth(maximumWidth());
        }
        // A document not laid out yet has no height; capping at it would
        // collapse the editor.
        if (dh > 0) {
            setMaximumHeight(dh);
        }
    }
    QTextEdit::resizeEvent(event);
}

bool CTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Pictures and files have no text, yet are welcome here.
    return source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source);
}

void CTextEdit::insertFromMimeData(const QMimeData* source) {
    if (insertPastedPicture(source) || insertUrls(source) || insertHtmlElements(source)) {
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

bool CTextEdit::insertPastedPicture(const QMimeData* source) {
    if (!source->hasImage() || source->hasUrls()) {
        return false;
    }
    QImage image = qvariant_cast<QImage>(source->imageData());
    const QString path = savePastedPicture(image, tempPath());
    // Shown from the picture in hand: the file just written is not read back.
    if (!path.isEmpty() && fitImage(image)) {
        insertPicture(path, image);
        m_shownSizes.insert(path, image.size());
    }
    return true;
}

bool CTextEdit::insertUrls(const QMimeData* source) {
    bool handled = false;
    const QList<QUrl> urls = source->urls();
    for (const QUrl& url : urls) {
        const QString localFile = url.toLocalFile();
        if (source->hasImage()) {
            insertImage(pathExists(url.url()) ? url.url() : localFile);
            handled = true;
        } else if (pathExists(localFile)) {
            emit insertFile(localFile);
            handled = true;
        } else if (url.url().toLower().contains(QLatin1String("http"))) {
            insertPlainText(webAddressText(url.url()));
            handled = true;
        }
    }
    return handled;
}

bool CTextEdit::insertHtmlElements(const QMimeData* source) {
    CFaceManager* faces = CFaceManager::instance();
    if (!source->hasHtml() || !faces) {
        return false;
    }
    CMsgElementList elements;
    faces->htmlToElements(source->html(), elements);
    if (!elements.hasFace() && !elements.hasImage() && !elements.hasNewline()) {
        return false;
    }
    for (const CMsgElement& element : elements) {
        switch (element.type()) {
            case CMsgElement::FaceKind: {
                QString html = element.face().key;
                faces->textToHtml(html, kPastedFaceSize, kPastedFaceSize, false);
                insertHtml(html);
                break;
            }
            case CMsgElement::ImageKind:
                insertImage(element.imagePath());
                break;
            case CMsgElement::TextKind:
                // Clipboard text was entity-decoded: it is inserted as text,
                // so it can never turn into a tag.
                insertPlainText(element.text());
                break;
            case CMsgElement::NewlineKind:
                insertHtml(QStringLiteral("<br>"));
                break;
            case CMsgElement::SpaceKind:
                insertHtml(QStringLiteral("&nbsp;"));
                break;
        }
    }
    return true;
}
