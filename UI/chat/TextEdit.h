#pragma once
// The chat input editor: rich text in which pictures are document image
// resources named by their file path, everything pasted or dropped rewritten
// by the editor's own rules, an @-mention mode published through the dynamic
// properties "atKeyPos" and "atKey", a small copy/cut/paste menu and a double
// click that opens a picture. It lives beside the face manager, whose HTML
// conversion its paste uses.
#include <QHash>
#include <QSize>
#include <QString>
#include <QTextEdit>

#include "UI/Core/CustomWidget.h"

class QAction;
class QMenu;

class CTextEdit : public QTextEdit, public CCustomWidget {
    Q_OBJECT
public:
    explicit CTextEdit(QWidget* parent = nullptr);

    // Inserts the picture file at the cursor, scaled to the viewport, kept in
    // the document under its path and followed by one space. An empty path or
    // a file that is no whole picture inserts nothing. Only the picture's
    // structure is read here: its place is kept at its size, and the picture
    // is decoded by the picture loader and drawn there once it comes back.
    void insertImage(const QString& path);
    // Scales the picture down to fit the viewport and, when large, to at most
    // the area of a square of the viewport's smaller side. False only for a
    // null picture.
    bool fitImage(QImage& image);
    // The size fitImage scales a picture of that size to.
    QSize fittedImageSize(const QSize& size) const;

    bool isAtKeyActive() const { return atKeyPos() >= 0; }
    // -1 while @-mention mode is off, else the position just after the "@".
    int atKeyPos() const;
    // The text typed after the "@".
    QString atKey() const;
    // A new key while the mode is on is stored and announced; else nothing.
    void setAtKey(const QString& key);
    // Switches the mode (announced before the change); switching on also
    // moves the start to the cursor. Invokable, like insertAtMember, for the
    // group folder's member picker, which knows the editor only as QTextEdit.
    Q_INVOKABLE void setAtKeyStatus(bool on);
    // Replaces the typed key by the member's name and a space; the "@" stays
    // and the mode ends. With the mode off, the name and a space go to the
    // cursor.
    Q_INVOKABLE void insertAtMember(const QString& name);

    // The context menu and its actions; null until the editor was first shown.
    QMenu* contextMenu() const { return m_menu; }
    QAction* copyAction() const { return m_copyAction; }
    QAction* cutAction() const { return m_cutAction; }
    QAction* pasteAction() const { return m_pasteAction; }

signals:
    // A local file dropped or pasted, for the chat window to send.
    void insertFile(QString path);
    void atKeyChanged(QString key);
    void atKeyStatusChanged(bool on);

public slots:
    void onTextChanged();

protected slots:
    // Built on the first show.
    virtual void initMenu();
    virtual void createMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // The picture, at the size it is shown, at the cursor under the path.
    void insertPicture(const QString& path, const QImage& shown);
    bool insertPastedPicture(const QMimeData* source);
    bool insertUrls(const QMimeData* source);
    bool insertHtmlElements(const QMimeData* source);

    // The size each picture file was last inserted at: a loader's answer for
    // an earlier insertion at another size is not drawn.
    QHash<QString, QSize> m_shownSizes;
    bool m_menuBuilt = false;
    QMenu* m_menu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_cutAction = nullptr;
    QAction* m_pasteAction = nullptr;
};

// The picture on the clipboard saved as a new PNG file (UUID name) in the
// folder; empty when there is no picture or it cannot be written, and then
// no file is left behind.
QString savePastedPicture(const QImage& image, const QString& folder);
