/*
 * Shows a face in a label and, for a GIF, adds a control that plays it while the mouse is inside;
 * event() switches between the two on enter and leave. Clicks on either end in onSel(), which
 * hands out the cell's own face, so the owner has to fill face() before the first click.
 */
#include "FaceGrid.h"

#include <QEvent>
#include <QFileInfo>
#include <QMovie>
#include <QPixmap>

#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"

CFaceGrid::CFaceGrid(const QString& file, int frame, QWidget* parent) : CHBoxLayout(parent) {
    setMouseTracking(true);
    addStretch();
    m_isGif = QFileInfo(file).suffix().toLower() == QLatin1String("gif");

    m_label = new CLabel;
    // A right click chooses a face too, so the label's copy menu must not
    // open on the press.
    m_label->setContextMenuPolicy(Qt::PreventContextMenu);
    addWidget(m_label);
    connect(m_label, SIGNAL(clicked(int)), this, SLOT(onSel(int)));

    if (m_isGif) {
        m_gif = new CGifControl(file, QByteArray(), nullptr);
        m_gif->setMouseTracking(true);
        m_gif->setContextMenuPolicy(Qt::PreventContextMenu);
        connect(m_gif, SIGNAL(clicked(int)), this, SLOT(onSel(int)));
        addWidget(m_gif);
        m_gif->stop(true);
        QMovie* movie = m_gif->movie();
        // Counts jumps: frame 1 takes the picture after one jump. A frame beyond frameCount(), or
        // a count of 0, leaves the label without a picture.
        for (int i = 1; i <= movie->frameCount(); ++i) {
            movie->jumpToNextFrame();
            if (i == frame) {
                m_label->setPixmap(movie->currentPixmap());
                break;
            }
        }
    } else {
        m_label->setPixmap(QPixmap(file));
    }

    addStretch();
    setFixedSize(30, 30);
    CStyleManager style(this);
    style.setBorderColor(QColor(QStringLiteral("#fff1f1f1")));
    style.setHoverBackgroundImage(uiSkinFolder() +
                                  QStringLiteral("/ExpressionBox/itemfocusbk.png"));
}

void CFaceGrid::onSel(int button) {
    (void)button;
    // The pointer is to a member of this cell, so a receiver that keeps the face must copy it.
    emit selFace(&m_face);
}

bool CFaceGrid::event(QEvent* event) {
    const bool handled = CHBoxLayout::event(event);
    // m_gif is null for a still picture.
    if (m_isGif) {
        if (event->type() == QEvent::Enter) {
            m_gif->start();
            m_label->hide();
        } else if (event->type() == QEvent::Leave) {
            m_gif->stop(true);
            m_label->show();
        }
    }
    return handled;
}
