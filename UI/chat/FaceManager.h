#pragma once
// The process-wide face manager: the face packages by number (0 is the
// built-in package), the shared face picker and the chat window it is open
// for, and the conversions between message text, editor HTML and composed
// input elements.
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>

#include "Face.h"
#include "FacePackage.h"
#include "MsgElement.h"

class CFaceWin;
class QWidget;

class CFaceManager {
public:
    // Package number that stands for every package, searched in number order.
    static const int kAllPackages = 2;

    // The first instance becomes the global one and loads the built-in
    // package; a later instance stays empty and unregistered.
    CFaceManager();
    ~CFaceManager();

    CFaceManager(const CFaceManager&) = delete;
    CFaceManager& operator=(const CFaceManager&) = delete;

    static CFaceManager* instance();

    // The package with that number; null when there is none.
    CFacePackage* package(int n) const;

    bool findFaceByKey(const QString& key, CFace& out, int package = kAllPackages) const;
    bool findFaceById(int id, CFace& out, int package = kAllPackages) const;
    bool findFaceByFile(const QString& file, CFace& out, int package = kAllPackages) const;
    // The face an image tag names with sysface=<id>.
    bool findFaceByTag(const QString& tag, CFace& out, int package = kAllPackages) const;

    // The one face picker, made on the first call and kept.
    CFaceWin* faceWin();
    // Records the window for which the picker is open; the picker's choice is
    // for that window only.
    void setFaceTarget(QWidget* window);
    bool isFaceTarget(QWidget* window) const;

    // Message text to display HTML: each bracketed face name becomes an image
    // of the face's picture at width x height; with escape, everything else
    // is escaped for HTML (outside text), without it passed through.
    void textToHtml(QString& text, int width, int height, bool escape) const;
    // Editor or clipboard HTML to elements, appended to out in document
    // order. Only a local picture file that decodes is kept as an image;
    // remote, inline and missing sources are dropped. Always true.
    bool htmlToElements(const QString& html, CMsgElementList& out) const;

    // The face number of sysface=<n> in an image tag; -1 when there is none.
    static int faceIdFromTag(const QString& tag);
    // The double-quoted src of an image tag as a local path: back slashes made
    // forward, "file:///D:/…" cut to "D:/…", other file URLs made local paths.
    // Other sources come back as written; empty without a src.
    static QString imageSourceFromTag(const QString& tag);
    // The face table's own entity tables (not the UI kit's message escaping).
    static void escapeHtml(QString& text);
    static void unescapeHtml(QString& text);

private:
    // The package to search: the numbered one, or all of them for kAllPackages.
    template <typename Find>
    bool findInPackages(int package, Find find) const;

    QMap<int, std::shared_ptr<CFacePackage>> m_packages;
    std::unique_ptr<CFaceWin> m_faceWin;
    QPointer<QWidget> m_faceTarget;
};
