#pragma once
// Every avatar of the client: a clickable picture that tells a single click
// from a double click, can be cut round through a mask picture and can be
// shown in gray (offline users).
#include <QImage>
#include <QMutex>
#include <QSize>

#include "Widget.h"

class QTimer;
class QVBoxLayout;
class CPushButton;

class CHeadButton : public CWidget {
    Q_OBJECT
public:
    explicit CHeadButton(QWidget* parent = nullptr);

    // Clears the inner button's icon, creating the button on the first call.
    void createButton();
    void setHeadSize(QSize size);
    void setHeadSize(int width, int height);
    // The picture at path made round with the mask; size receives the mask's
    // size when it comes empty.
    void setHeadImage(const QString& path, const QString& maskPath, QSize* size);
    // A ready picture, scaled to the button; an empty path keeps the
    // remembered one, an empty picture leaves the head as it is.
    void setHeadImage(const QImage& image, const QString& path);
    void setImage(const QString& path);
    void refresh();
    void setGray(bool gray);
    bool isGray() const { return m_gray; }
    void setHeadId(const QString& id) { m_headId = id; }
    QString headId() const { return m_headId; }
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString& path) { m_imagePath = path; }
    QString maskPath() const { return m_maskPath; }
    void setMaskPath(const QString& path) { m_maskPath = path; }
    CPushButton* button() const { return m_button; }

signals:
    void headClicked(const QString& id);
    void headClicked(QObject* head);
    void headDbClicked(const QString& id);
    void headDbClicked(QObject* head);

public slots:
    void seeingSingleClick();
    void onHeadBtnClicked();
    void onHeadBtnDbClicked();

private:
    void clearIcon();

    QMutex m_lock;
    QString m_imagePath;
    QString m_maskPath;
    CPushButton* m_button = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QString m_headId;
    bool m_gray = false;
    QTimer* m_clickTimer = nullptr;
    bool m_doubleClicked = false;
};

// A head button that the head registry keeps up to date; it leaves the
// registry when it is destroyed.
class CHeadWidget : public CHeadButton {
    Q_OBJECT
public:
    explicit CHeadWidget(QWidget* parent = nullptr);
    ~CHeadWidget() override;
};
