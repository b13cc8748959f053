/*
 * Shows the faces of package 0 in a popup whose size and look come from one background picture.
 * The grid is built once, in the constructor, so the package must be loaded by then and later
 * changes to it do not appear. A click travels from a cell's selFace to onSelFace(), which stores
 * the face, announces it with selectFace and closes the popup.
 */
#include "FaceWin.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "FaceGrid.h"
#include "FaceManager.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"

namespace {

const int kColumns = 15;
const QColor kStripBack(QStringLiteral("#fffafafa"));
const QColor kStripEdge(QStringLiteral("#ffe1e1e1"));

// A piece of the tab strip's background with its edge lines.
CHBoxLayout* stripPiece(const CBorderSize& edges) {
    auto* piece = new CHBoxLayout;
    CStyleManager style(piece);
    style.setBackgroundColor(kStripBack);
    style.setBorderColor(kStripEdge);
    style.setBorderSize(edges);
    return piece;
}

}  // namespace

CFaceWin::CFaceWin(const QString& backgroundPath, QWidget* parent) : CWidget(parent) {
    // The picture draws its own shadow, so the window asks for none.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background =
        QPixmap(backgroundPath.isEmpty()
                    ? uiSkinFolder() + QStringLiteral("/ExpressionBox/expressionboxbk.png")
                    : backgroundPath);
    setFixedSize(m_background.size());

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addSpacing(43);
    auto* pageBox = new QVBoxLayout;
    pageBox->setMargin(0);
    pageBox->setSpacing(0);
    CFaceManager* manager = CFaceManager::instance();
    // Without a manager or package the page is built empty.
    const CFacePackage* package = manager ? manager->package(0) : nullptr;
    pageBox->addWidget(createFacePage(package ? package->faces() : QVector<CFace>()));
    layout->addLayout(pageBox);
    layout->addStretch();

    auto* bottomBar = new CHBoxLayout;
    bottomBar->setFixedHeight(35);
    bottomBar->addStretch();
    bottomBar->addWidget(createTabStrip());
    bottomBar->addStretch();
    layout->addWidget(bottomBar);
    layout->addSpacing(30);
}

QWidget* CFaceWin::createTabStrip() {
    auto* strip = new CHBoxLayout;
    strip->setFixedWidth(468);

    CHBoxLayout* before = stripPiece(CBorderSize(0, 1, 1, 0));
    before->setFixedWidth(10);
    strip->addWidget(before);

    // The tab of the one package: it is always the current one.
    auto* tab = new CHBoxLayout;
    tab->setFixedWidth(50);
    tab->addStretch();
    auto* button = new CPushButton;
    CStyleManager(button).setBackgroundImage(
        uiSkinFolder() + QStringLiteral("/ExpressionBox/smile.png"), true, true);
    tab->addWidget(button);
    tab->addStretch();
    strip->addWidget(tab);

    // Stretch 1 gives this piece what the 10 px piece and the 50 px tab leave of the 468 px, at
    // most 408.
    strip->addWidget(stripPiece(CBorderSize(1, 1, 0, 0)), 1);
    return strip;
}

// n counts the shown faces from 1, so hidden ones leave no gap. Column 1 opens a row and column 0,
// the 15th cell, ends it: with 16 faces, number 15 closes the first row and number 16 opens the
// second.
QWidget* CFaceWin::createFacePage(const QVector<CFace>& faces) {
    auto* page = new CVBoxLayout;
    CHBoxLayout* row = nullptr;
    int n = 1;
    for (const CFace& face : faces) {
        if (face.noChoice) {
            continue;
        }
        const int column = n % kColumns;
        if (column == 1) {
            row = new CHBoxLayout;
            row->addStretch();
            page->addWidget(row);
        }
        auto* cell = new CFaceGrid(face.file, 1);
        cell->setToolTip(face.key);
        // The signal connected below later points at this copy, not at the package's entry.
        cell->face() = face;
        row->addWidget(cell);
        connect(cell, SIGNAL(selFace(CFace*)), this, SLOT(onSelFace(CFace*)));
        // 1 px lines between the cells: above every row but the first, right
        // of every column but the last.
        CBorderSize lines;
        if (n > kColumns) {
            lines.setTop(1);
        }
        if (column != 0) {
            lines.setRight(1);
        }
        CStyleManager(cell).setBorderSize(lines);
        if (column == 0) {
            row->addStretch();
        }
        ++n;
    }
    // A last row that is not full is centred like the full ones.
    if (row && (n - 1) % kColumns != 0) {
        row->addStretch();
    }
    return page;
}

void CFaceWin::onSelFace(CFace* face) {
    if (!face) {
        return;
    }
    // Copied because face points into the cell, and stored before the signal so that a slot sees
    // the new choice.
    m_selected = *face;
    emit selectFace();
    close();
}

void CFaceWin::paintEvent(QPaintEvent* event) {
    (void)event;
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_background);
    }
}

bool CFaceWin::event(QEvent* event) {
    // Losing the focus closes the popup without a choice, so m_selected keeps its earlier value.
    if (event->type() == QEvent::FocusOut) {
        close();
    }
    return CWidget::event(event);
}
