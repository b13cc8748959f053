/*
 * Shows one file as a row whose widgets may come and go. The setters store their values in members
 * and touch the labels or the bar only while isBuilt() holds; buildContent() creates the widgets
 * and replays the stored values, and contentReleased() forgets the pointers. A row can therefore
 * be filled before it is built, and built again later without its caller repeating anything.
 */
#include "SessionFileItem.h"

#include <QFileInfo>
#include <QPixmap>

#include "Bubble.h"
#include "SessionFonts.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/FileIcon.h"
#include "UI/Core/Label.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/StyleManager.h"

namespace {

const int kNameWidth = 140;

CLabel* fileLabel(int pixels) {
    auto* label = new CLabel;
    // File names come from other users: never links, never markup.
    label->setOpenExternalLinks(false);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    setYaHeiFont(label, pixels);
    return label;
}

}  // namespace

CSessionFileItem::CSessionFileItem(int side, QWidget* parent) : CSessionRichItem(side, parent) {
    setKind(FileKind);
    setMinimumHeight(80);
}

void CSessionFileItem::buildContent() {
    CBubble* frame = bubble();
    frame->setCursor(Qt::PointingHandCursor);
    CStyleManager(frame).setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    auto* content = new CVBoxLayout;
    // The same 200 by 70 that measuredContentSize() reports; change both together.
    content->setFixedSize(200, 70);
    auto* row = new CHBoxLayout;
    auto* texts = new CVBoxLayout;
    m_name = fileLabel(15);
    m_name->setMaximumWidth(kNameWidth);
    m_name->setAutoWidth(false);
    m_size = fileLabel(12);
    m_state = fileLabel(12);
    texts->addWidget(m_name);
    texts->addWidget(m_size);
    texts->addWidget(m_state);
    row->addWidget(texts, 1);
    row->addStretch();
    auto* iconColumn = new CVBoxLayout;
    auto* iconBox = new CHBoxLayout;
    iconBox->setFixedSize(60, 60);
    CStyleManager box(iconBox);
    box.setBackgroundColor(QColor(QStringLiteral("#ff878787")));
    box.setRadius(3);
    m_icon = fileLabel(12);
    iconBox->addWidget(m_icon, 0, Qt::AlignCenter);
    iconColumn->addWidget(iconBox);
    row->addWidget(iconColumn);
    content->addWidget(row);
    m_bar = new CProgressBar;
    m_bar->hide();
    content->addWidget(m_bar);
    content->addStretch();
    frame->setContent(content);

    // Replays what was set while no widgets existed. setFileIcon() returns before loading unless
    // isBuilt() is already true at this point.
    if (!m_path.isEmpty()) {
        showFileName();
    }
    if (!m_iconPath.isEmpty()) {
        setFileIcon(m_iconPath);
    }
    // Null means never set; a text set to a non-null empty string is still applied.
    if (!m_sizeText.isNull()) {
        m_size->setText(m_sizeText);
    }
    if (!m_stateText.isNull()) {
        m_state->setText(m_stateText);
    }
    m_state->setToolTip(m_stateTip);
    if (m_progressVisible) {
        m_bar->setValue(m_progress);
        m_bar->show();
    }
}

void CSessionFileItem::contentReleased() {
    m_name = nullptr;
    m_size = nullptr;
    m_state = nullptr;
    m_icon = nullptr;
    m_bar = nullptr;
}

QList<QWidget*> CSessionFileItem::contentWidgets() {
    return {bubble()};
}

// Overwrites an earlier size and icon, so setSizeText() and setFileIcon() belong after setFile().
// A path with no file behind it counts as 0 bytes.
void CSessionFileItem::setFile(const QString& path) {
    m_path = path;
    const QFileInfo info(path);
    m_sizeText = fileSizeText(info.exists() ? info.size() : 0);
    m_iconPath = path;
    if (!isBuilt()) {
        return;
    }
    showFileName();
    setFileIcon(path);
    m_size->setText(m_sizeText);
}

void CSessionFileItem::showFileName() {
    const QString name = QFileInfo(m_path).fileName();
    m_name->setToolTip(name);
    // Measured with the family and pixel size fileLabel(15) gives the label; with others the cut
    // would not match kNameWidth.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    m_name->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, kNameWidth));
}

void CSessionFileItem::setFileIcon(const QString& path) {
    m_iconPath = path;
    if (!isBuilt()) {
        return;
    }
    QImage image;
    CFileIcon().loadIcon(path, image);
    m_icon->setPixmap(QPixmap::fromImage(image));
    m_icon->setFixedSize(image.size());
}

void CSessionFileItem::setSizeText(const QString& text) {
    m_sizeText = text;
    if (isBuilt()) {
        m_size->setText(text);
    }
}

void CSessionFileItem::setStateText(const QString& text, const QString& toolTip) {
    m_stateText = text;
    m_stateTip = toolTip;
    if (isBuilt()) {
        m_state->setText(text);
        m_state->setToolTip(toolTip);
    }
}

void CSessionFileItem::setProgress(int percent) {
    if (percent < 0) {
        return;
    }
    // isVisibleTo() asks whether the bar would show along with this row, so a bar in a row that is
    // itself hidden still counts as showing.
    const bool showing = isBuilt() ? m_bar->isVisibleTo(this) : m_progressVisible;
    // 40 then 100 shows the bar at 40, then sets 100 and hides it; a further 100 finds no showing
    // bar and changes nothing.
    if (percent < 100) {
        m_progress = percent;
        m_progressVisible = true;
    } else if (showing) {
        m_progress = percent;
        m_progressVisible = false;
    } else {
        return;
    }
    if (isBuilt()) {
        m_bar->setValue(percent);
        m_bar->setVisible(m_progressVisible);
    }
}

void CSessionFileItem::setProgressVisible(bool on) {
    // Hiding also resets the value, so a later show starts from 0.
    m_progressVisible = on;
    if (!on) {
        m_progress = 0;
    }
    if (isBuilt()) {
        m_bar->setVisible(on);
        if (!on) {
            m_bar->setValue(0);
        }
    }
}

// This and the four accessors below build the content on demand, so the result is not the null a
// released row holds. Don't keep it past contentReleased().
CLabel* CSessionFileItem::fileNameLabel() {
    ensureBuilt();
    return m_name;
}

CLabel* CSessionFileItem::sizeLabel() {
    ensureBuilt();
    return m_size;
}

CLabel* CSessionFileItem::stateLabel() {
    ensureBuilt();
    return m_state;
}

CLabel* CSessionFileItem::iconLabel() {
    ensureBuilt();
    return m_icon;
}

CProgressBar* CSessionFileItem::progressBar() {
    ensureBuilt();
    return m_bar;
}
