#pragma once
// One message of the message tab or of the search results: the sender, the
// time and a body by kind (2 text, 4 file card, 5 picture or map position).
// The text row keeps its height in step with its text at the list's width;
// file and picture rows keep the height they had when added.
#include "HistoryItem.h"

class CGifControl;
class CHBoxLayout;
class CHistoryTextEdit;
class CLabel;
class CListBkImgWg;

class CHistoryMsgItem : public CHistoryItem {
    Q_OBJECT
public:
    explicit CHistoryMsgItem(int kind, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setTime(const QString& time);
    // Kind 2: the HTML (escaped text and face images), web addresses made links.
    void setContent(const QString& html);
    // Kind 4.
    void setFileName(const QString& name);
    void setFileIcon(const QString& fileName);
    void setFileSize(const QString& size);
    // Kind 5.
    void setPicture(const QString& path);
    // The same, with the size a walk of the file has found already.
    void setPicture(const QString& path, const QSize& walked);
    void setCaption(const QString& caption);

    QString name() const { return m_name; }
    QString time() const { return m_time; }
    QString content() const { return m_html; }
    QString fileName() const { return m_fileName; }
    QString fileSize() const { return m_fileSize; }
    QString picture() const { return m_picture; }
    QString caption() const { return m_caption; }
    // The size the picture is shown at; 0 x 0 before one is set.
    QSize pictureSize() const { return m_pictureSize; }
    bool isGif() const { return m_gif; }

    QString selectedText() const;
    bool holdsUserState() const override;
    void selectAll();
    void copy();

    // The children; asking for one builds the row.
    CHistoryTextEdit* textView();
    CListBkImgWg* pictureView();
    CGifControl* gifView();
    // The file card or the picture frame.
    CHBoxLayout* contentFrame();
    CLabel* nameLabel();
    CLabel* timeLabel();
    CLabel* fileNameLabel();
    CLabel* fileSizeLabel();
    CLabel* fileIconLabel();
    CHBoxLayout* captionBar();
    CLabel* captionLabel();

    int contentHeight(int width) const override;
    bool followsWidth() const override { return rowKind() == TextKind; }
    // A text row is name, time and text: its setters replace all of it.
    bool isReusable() const override { return rowKind() == TextKind; }

public slots:
    bool updateItemHeight() override;
    void onViewReize() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void buildChildren() override;
    void dropChildren() override;
    QList<QObject*> clickChildren() const override;

    void buildTextBody();
    void buildFileCard();
    void buildPictureBody();

private:
    void showPicture();
    // Asks the loader for the animation's frames, for the player.
    void requestFrames();
    void showCaption();
    void showFileName();
    void showFileIcon();
    // After a change of name, time or text: the row's height follows.
    void textChanged();
    int textHeightAt(int textWidth) const;

    QString m_name;
    QString m_time;
    QString m_html;
    QString m_fileName;
    QString m_fileIconName;
    QString m_fileSize;
    QString m_picture;
    QString m_caption;
    QSize m_pictureSize{0, 0};
    bool m_gif = false;
    bool m_usePlaceholder = false;
    bool m_fitting = false;
    // Only the answer to the last picture asked for is shown.
    int m_pictureRequest = 0;
    // The text height at the last two widths: the list narrows by its
    // scroll bar while the mouse is over it.
    mutable int m_textWidths[2] = {-1, -1};
    mutable int m_textHeights[2] = {0, 0};
    mutable int m_nextSlot = 0;

    CHBoxLayout* m_header = nullptr;
    CLabel* m_nameLabel = nullptr;
    CLabel* m_timeLabel = nullptr;
    CHBoxLayout* m_contentLine = nullptr;
    CHistoryTextEdit* m_textView = nullptr;
    CHBoxLayout* m_fileCard = nullptr;
    CLabel* m_fileNameLabel = nullptr;
    CLabel* m_fileSizeLabel = nullptr;
    CLabel* m_fileIconLabel = nullptr;
    CHBoxLayout* m_pictureFrame = nullptr;
    CListBkImgWg* m_pictureView = nullptr;
    CGifControl* m_gifView = nullptr;
    CHBoxLayout* m_captionBar = nullptr;
    CLabel* m_captionLabel = nullptr;
};
