#pragma once
// A picture in a bubble, scaled into 256 × 128; an animated GIF plays in
// place of the bubble; a map picture carries its address on a strip over its
// bottom edge. The row only grows: a smaller picture never shrinks it.
//
// The picture is decoded by the picture loader away from the window, at the
// size it is shown, and drawn from the image handed back; until then, and
// when it cannot be shown, the bubble shows the skin's placeholder at the
// picture's size. A released row holds no image, and an animation keeps its
// frames only while on screen (CGifControl): off it, it shows its first
// frame and asks for the frames again when back.
#include <QSize>
#include <QString>

#include "SessionRichItem.h"

class CBubbleBottomLy;
struct CDecodedPicture;

class CSessionImageItem : public CSessionRichItem {
    Q_OBJECT
public:
    explicit CSessionImageItem(int side, QWidget* parent = nullptr);

    // A file that is no whole picture changes nothing: the row keeps what it
    // showed. Only the picture's headers are read here.
    void setImage(const QString& path);
    // The same for a file walked already: pictureSize is what pictureSizeOf
    // gave for it (empty: no whole picture), and the file is not read here.
    void setImage(const QString& path, const QSize& pictureSize);
    QString imagePath() const { return m_path; }
    void setMapText(const QString& text);
    QString mapText() const { return m_mapText; }
    void placeBottomBar();
    CBubbleBottomLy* bottomBar() {
        ensureBuilt();
        return m_bottomBar;
    }
    // The size the picture is shown at.
    QSize displaySize() const { return m_displaySize; }
    // Whether the decoded picture is shown (not the placeholder).
    bool showsPicture() const { return m_shown; }

protected:
    void buildContent() override;
    QList<QWidget*> contentWidgets() override;
    int measuredHeight() const override;
    void contentReleased() override;

private:
    // Shows the picture's place at its size and asks the loader for the
    // picture; returns how much higher its bubble or animation became.
    int showPicture();
    // Asks the loader for the picture (and an animation's frames); the
    // answer goes to context.
    void requestPicture(QObject* context);
    void pictureDecoded(int request, const CDecodedPicture& picture);
    bool isGif() const;

    QString m_path;
    QString m_mapText;
    QSize m_displaySize;
    CBubbleBottomLy* m_bottomBar = nullptr;
    // Tells the loader's answers to an earlier picture or an earlier build apart.
    int m_request = 0;
    bool m_shown = false;
};
