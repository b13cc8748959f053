#include "HeadButton.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "HeadWidgetManager.h"
#include "ImageLoader.h"
#include "PushButton.h"

CHeadButton::CHeadButton(QWidget* parent) : CWidget(parent) {
    m_layout = new QVBoxLayout(this);
    createButton();
    setCursor(Qt::PointingHandCursor);
    setHeadSize(50, 20);
    m_clickTimer = new QTimer(this);
    connect(m_clickTimer, SIGNAL(timeout()), this, SLOT(onHeadBtnClicked()));
}

void CHeadButton::clearIcon() {
    m_button->setIcon(QIcon(QPixmap()));
}

void CHeadButton::createButton() {
    if (m_button) {
        clearIcon();
        return;
    }
    m_button = new CPushButton;
    m_layout->addWidget(m_button);
    m_layout->setMargin(0);
    m_button->setFixedSize(size());
    m_button->setStyleSheet(QStringLiteral("border-style:none"));
    connect(m_button, SIGNAL(clicked()), this, SLOT(seeingSingleClick()));
    connect(m_button, SIGNAL(doubleClicked()), this, SLOT(onHeadBtnDbClicked()));
}

void CHeadButton::setHeadSize(QSize size) {
    if (!m_button || m_button->iconSize() == size) {
        return;
    }
    setFixedSize(size);
    m_button->setIconSize(size);
    m_button->setFixedSize(size);
}

void CHeadButton::setHeadSize(int width, int height) {
    const QSize size(width, height);
    if (!m_button || this->size() == size) {
        return;
    }
    setFixedSize(size);
    m_button->setIconSize(size);
    m_button->setFixedSize(size);
}

void CHeadButton::setHeadImage(const QString& path, const QString& maskPath, QSize* size) {
    QSize wanted = size ? *size : QSize();
    {
        QMutexLocker locker(&m_lock);
        clearIcon();
        m_imagePath = path;
        m_maskPath = maskPath;
        const QImage head = CImageLoader().loadHead(path, maskPath, &wanted, m_gray);
        m_button->setIcon(QIcon(QPixmap::fromImage(head)));
    }
    if (size) {
        *size = wanted;
    }
    setHeadSize(wanted);
}

void CHeadButton::setHeadImage(const QImage& image, const QString& path) {
    // No picture (not loaded yet, unreadable): the head keeps what it shows
    // and its size, instead of collapsing to nothing in its layout.
    if (image.isNull()) {
        return;
    }
    if (!path.isEmpty()) {
        m_imagePath = path;
    }
    clearIcon();
    QImage shown = image;
    if (shown.size() != m_button->size()) {
        shown = shown.scaled(m_button->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_button->setIcon(QIcon(QPixmap::fromImage(shown)));
    // The picture now has the button's size, so the widget keeps its own.
    setHeadSize(shown.size());
}

void CHeadButton::setImage(const QString& path) {
    m_imagePath = path;
    if (!m_maskPath.isEmpty()) {
        QSize current = size();
        setHeadImage(path, m_maskPath, &current);
        return;
    }
    QMutexLocker locker(&m_lock);
    clearIcon();
    m_button->setIcon(QIcon(QPixmap(path)));
}

void CHeadButton::refresh() {
    if (!m_imagePath.isEmpty()) {
        setImage(m_imagePath);
    }
}

void CHeadButton::setGray(bool gray) {
    if (gray == m_gray) {
        return;
    }
    m_gray = gray;
    refresh();
}

void CHeadButton::seeingSingleClick() {
    if (m_clickTimer->isActive()) {
        return;
    }
    m_doubleClicked = false;
    m_clickTimer->start(QApplication::doubleClickInterval() / 2);
}

void CHeadButton::onHeadBtnDbClicked() {
    m_doubleClicked = true;
    if (!m_headId.isEmpty()) {
        emit headDbClicked(m_headId);
    } else {
        emit headDbClicked(static_cast<QObject*>(this));
    }
}

void CHeadButton::onHeadBtnClicked() {
    m_clickTimer->stop();
    if (m_doubleClicked) {
        return;
    }
    emit headClicked(m_headId);
    emit headClicked(static_cast<QObject*>(this));
}

CHeadWidget::CHeadWidget(QWidget* parent) : CHeadButton(parent) {}

CHeadWidget::~CHeadWidget() {
    if (CHeadWidgetManager* registry = CHeadWidgetManager::instance()) {
        registry->removeHead(this);
    }
}
