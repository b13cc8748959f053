/*
 * Frames a chat bubble with skin pictures: each slice is a plain child widget named after its
 * picture, and a table-driven pass finds the slices by that name, sets the pictures and fixes the
 * sizes that must not stretch. The constructors therefore build the widget tree first and apply
 * the skin last, and a skin change only needs updateSkin() again. The full bubble and the lower
 * strip share these helpers and the picture folder of their side.
 */
#include "Bubble.h"

#include <QMouseEvent>
#include <QPainter>

#include "SessionFonts.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {

// Bit flags: FixBoth is 1 | 2, so it passes both tests in applySlices(). An edge slice fixes only
// its thickness and leaves the other dimension free to grow with the content.
enum Fix { FixWidth = 1, FixHeight = 2, FixBoth = 3 };

// name serves as the child's object name and as the picture's file name without ".png", so
// constructors and tables must spell it alike.
struct Slice {
    const char* name;
    int fix;
};

// In the order the skin is applied; the fixed dimensions come from the image.
const Slice kBubbleSlices[] = {{"left_top", FixBoth},        {"left_center", FixWidth},
                               {"left_bottom", FixBoth},     {"center_top", FixHeight},
                               {"center_bottom", FixHeight}, {"right_top", FixBoth},
                               {"right_center", FixWidth},   {"right_bottom", FixBoth}};

const Slice kStripSlices[] = {{"left_center", FixWidth},
                              {"left_bottom", FixBoth},
                              {"right_center", FixWidth},
                              {"right_bottom", FixBoth}};

CWidget* sliceWidget(const char* name) {
    auto* slice = new CWidget;
    slice->setObjectName(QLatin1String(name));
    return slice;
}

CVBoxLayout* sideColumn(const char* const* names, int count, Qt::Alignment alignment) {
    auto* column = new CVBoxLayout;
    for (int i = 0; i < count; ++i) {
        column->addWidget(sliceWidget(names[i]), 0, alignment);
    }
    return column;
}

// The skin folder, "://Image" without a manager or with an empty folder.
QString bubbleSkinFolder() {
    const QString folder = uiSkinFolder();
    return folder.isEmpty() ? QStringLiteral("://Image") : folder;
}

void applySlices(QWidget* owner, const Slice* slices, int count, const QString& prefix) {
    for (int i = 0; i < count; ++i) {
        // The search goes down through nested children, which it must, since the slices sit in
        // columns inside owner.
        auto* slice = owner->findChild<QWidget*>(QLatin1String(slices[i].name));
        if (!slice) {
            continue;
        }
        // With prefix "://Image/SessionView/bubble/left/" the slice "left_top" loads
        // "://Image/SessionView/bubble/left/left_top.png".
        const QString path = prefix + QLatin1String(slices[i].name) + QLatin1String(".png");
        const QSize size = CStyleManager::imageSize(path);
        CStyleManager style(slice);
        style.setBackgroundImage(path, false, false);
        if (slices[i].fix & FixWidth) {
            // An invalid QSize is -1 x -1; the clamp turns that into a width of 0.
            slice->setFixedWidth(qMax(0, size.width()));
        }
        if (slices[i].fix & FixHeight) {
            slice->setFixedHeight(qMax(0, size.height()));
        }
    }
}

}  // namespace

QString bubbleSideName(int side) {
    switch (side) {
        case 0:
            return QStringLiteral("left");
        case 1:
            return QStringLiteral("right");
        default:
            return QString();
    }
}

CBubble::CBubble(int side, QWidget* parent) : CHBoxLayout(parent) {
    setObjectName(QStringLiteral("bubble"));

    static const char* const left[] = {"left_top", "left_center", "left_bottom"};
    static const char* const right[] = {"right_top", "right_center", "right_bottom"};
    addWidget(sideColumn(left, 3, Qt::AlignLeft), 0);

    auto* center = new CVBoxLayout;
    center->addWidget(sliceWidget("center_top"), 0);
    m_center = new CHBoxLayout;
    center->addWidget(m_center, 1);
    m_center->adjustSize();
    center->addWidget(sliceWidget("center_bottom"), 0);
    addWidget(center, 1);

    addWidget(sideColumn(right, 3, Qt::AlignRight), 0);

    // A side of 2 equals the starting m_side, so such a bubble stays unskinned until updateSkin()
    // is called. For other sides the slices above must already exist here.
    if (side != m_side) {
        m_side = side;
        updateSkin();
    }
}

void CBubble::setContent(QWidget* content) {
    if (!m_center) {
        return;
    }
    m_content = content;
    m_center->addWidget(content, 0);
}

// Unlike the lower strip, the slices are set even without a skin manager; only the colour needs
// one. An empty colour value leaves the background as it was.
void CBubble::updateSkin() {
    const QString side = bubbleSideName(m_side);
    const QString prefix = bubbleSkinFolder() + QStringLiteral("/SessionView/bubble/") + side + '/';
    if (CSkinManager* skin = CSkinManager::instance()) {
        skin->beginGroup(QStringLiteral("public"));
        const QString colour = skin->stringValue(QStringLiteral("SessionBubbleColor_") + side);
        if (!colour.isEmpty()) {
            CStyleManager(this).setBackgroundColor(QColor(colour));
        }
    }
    applySlices(this, kBubbleSlices, int(std::size(kBubbleSlices)), prefix);
}

void CBubble::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void CBubble::paintEvent(QPaintEvent* event) {
    // The base paints first so that the picture covers the background; child widgets paint after
    // their parent, which puts the slices on top. The picture is stretched to rect() without
    // keeping its proportions.
    CHBoxLayout::paintEvent(event);
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_picture);
}

void CBubble::mousePressEvent(QMouseEvent* event) {
    emit clicked(event->button());
    CHBoxLayout::mousePressEvent(event);
}

CBubbleBottomLy::CBubbleBottomLy(int side, QWidget* parent) : CHBoxLayout(parent), m_side(side) {
    static const char* const left[] = {"left_center", "left_bottom"};
    static const char* const right[] = {"right_center", "right_bottom"};
    addWidget(sideColumn(left, 2, Qt::AlignLeft), 0);
    // updateSkin() sets this label's font, so the label has to exist before that call.
    m_label = new CLabel;
    addWidget(m_label, 1);
    addWidget(sideColumn(right, 2, Qt::AlignRight), 0);
    updateSkin();
}

void CBubbleBottomLy::updateSkin() {
    // Without a manager nothing is set, neither the pictures nor the label's font and colour; a
    // later updateSkin() has to do it.
    if (!CSkinManager::instance()) {
        return;
    }
    const QString folder = bubbleSkinFolder();
    CStyleManager(this).setBackgroundImage(folder + QStringLiteral("/public/map_text_bg.png"),
                                           false, true);
    setYaHeiFont(m_label, 12, QColor(QStringLiteral("#ffffffff")));
    applySlices(this, kStripSlices, int(std::size(kStripSlices)),
                folder + QStringLiteral("/SessionView/bubble/") + bubbleSideName(m_side) + '/');
}
