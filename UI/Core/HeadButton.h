#pragma once
// Every avatar of the client: a clickable picture that tells a single click
// from a double click, can be cut round through a mask picture and can be
// shown in gray (offline users). A received picture file is decoded by the
// picture loader away from the window, at head size; the head keeps that
// small picture, or, when it is cut round and larger than the head, the head
// cut in colour and in gray at the size shown, so a switch between gray and
// colour reads no file and the head holds no more than it shows.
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
    // size when it comes empty. A program picture (":/…") is shown at once; a
    // received file once the loader hands it back, the head showing what it
    // showed until then.
    void setHeadImage(const QString& path, const QString& maskPath, QSize* size);
    // A ready picture, scaled to the button; an empty path keeps the
    // remembered one, an empty picture leaves the head as it is.
    void setHeadImage(const QImage& image, const QString& path);
    void setImage(const QString& path);
    // Draws the head again (gray or colour) from the picture it keeps, else
    // from its file.
    void refresh();
    // The picture behind the head shown (not yet round), kept for refresh
    // (a picture larger than the head as the head cut round in colour and in
    // gray); setHeadImage with a ready picture forgets it.
    void rememberPicture(const QImage& picture);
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
    // The kept picture, round with the mask when there is one, at size.
    void showKept(const QSize& size);
    void loadReceived(const QString& path, const QSize& shownSize);
    void keepPicture(const QImage& picture, const QString& path);

    QMutex m_lock;
    QString m_imagePath;
    QString m_maskPath;
    CPushButton* m_button = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QString m_headId;
    bool m_gray = false;
    QTimer* m_clickTimer = nullptr;
    bool m_doubleClicked = false;
    // The picture behind the head (unmasked, in colour) and the file it came
    // from; a newer load makes the answers of the older ones stale.
    QImage m_picture;
    QString m_picturePath;
    // In place of a picture larger than the head: the head cut round from it
    // in colour and in gray, at m_cutSize.
    QImage m_colourCut;
    QImage m_grayCut;
    QSize m_cutSize;
    int m_loadSerial = 0;
};

// A head button that the head registry keeps up to date; it leaves the
// registry when it is destroyed.
class CHeadWidget : public CHeadButton {
    Q_OBJECT
public:
    explicit CHeadWidget(QWidget* parent = nullptr);
    ~CHeadWidget() override;
};
