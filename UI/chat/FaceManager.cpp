/*
 * Looks faces up across numbered packages and converts messages in both directions: textToHtml()
 * turns bracketed names into image tags for display, and htmlToElements() walks editor or
 * clipboard HTML and rebuilds faces, pictures, text and line breaks. The lookups go through
 * findInPackages(), which stops at the first package with a match. The first manager constructed
 * registers itself as the global instance; the picker relies on this, as its constructor fetches
 * package 0 through instance(), and is made on demand.
 */
#include "FaceManager.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>
#include <htmlcxx/html/ParserDom.h>
#include <utility>

#include "FaceWin.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "UI/Core/MessageHtml.h"

namespace {

// Not owning: set by the first constructor and cleared by that same object's destructor, after
// which a new manager can register.
CFaceManager* g_faceManager = nullptr;

const char kBuiltInPackage[] = "://face/default/faces.xml";
const char kClipboardStart[] = "<!--StartFragment-->";
const char kClipboardEnd[] = "<!--EndFragment-->";

// Character and entity, in the order both ways apply them: "&" first, so an
// escaped "&amp;lt;" comes back as "<".
const std::pair<const char*, const char*> kEntities[] = {{"&", "&amp;"}, {">", "&gt;"},
                                                         {"<", "&lt;"},  {"\"", "&quot;"},
                                                         {"'", "&#39;"}, {" ", "&nbsp;"}};

// A picture the sender may upload: a local file (no URL, no resource) that
// holds a whole picture. Judged by its structure alone: a copied chat
// picture is a received file, never decoded on the window's thread.
bool isLocalPicture(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char(':'))) {
        return false;
    }
    // "http:", "data:" and the like; a one-letter scheme is a drive letter.
    if (QUrl(path).scheme().size() > 1) {
        return false;
    }
    // The tests on the string alone come first, so the disk is touched only for a path that could
    // be local. isFile() also turns away folders.
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    return !pictureSizeOf(toUnicode(path)).isEmpty();
}

}  // namespace

CFaceManager::CFaceManager() {
    if (g_faceManager) {
        return;
    }
    g_faceManager = this;
    // Number 2 must not be given to a package, because findInPackages() reads it as kAllPackages.
    m_packages.insert(0, std::make_shared<CFacePackage>(QString::fromLatin1(kBuiltInPackage)));
}

CFaceManager::~CFaceManager() {
    if (g_faceManager == this) {
        g_faceManager = nullptr;
    }
}

CFaceManager* CFaceManager::instance() {
    return g_faceManager;
}

CFacePackage* CFaceManager::package(int n) const {
    // value() gives an empty pointer for an unknown number and adds no entry. The map keeps
    // ownership of what is returned.
    return m_packages.value(n).get();
}

// find must fill the caller's result and return true on a match. QMap iterates in ascending key
// order, so the lowest package number wins. Without a match the result stays untouched, since the
// package finders write it only on success.
template <typename Find>
bool CFaceManager::findInPackages(int package, Find find) const {
    if (package != kAllPackages) {
        const CFacePackage* one = this->package(package);
        return one && find(*one);
    }
    for (const auto& each : m_packages) {
        if (find(*each)) {
            return true;
        }
    }
    return false;
}

bool CFaceManager::findFaceByKey(const QString& key, CFace& out, int package) const {
    return findInPackages(package, [&](const CFacePackage& p) { return p.findByKey(key, out); });
}

bool CFaceManager::findFaceById(int id, CFace& out, int package) const {
    return findInPackages(package, [&](const CFacePackage& p) { return p.findById(id, out); });
}

bool CFaceManager::findFaceByFile(const QString& file, CFace& out, int package) const {
    return findInPackages(package, [&](const CFacePackage& p) { return p.findByFile(file, out); });
}

bool CFaceManager::findFaceByTag(const QString& tag, CFace& out, int package) const {
    const int id = faceIdFromTag(tag);
    return id >= 0 && findFaceById(id, out, package);
}

CFaceWin* CFaceManager::faceWin() {
    if (!m_faceWin) {
        m_faceWin = std::make_unique<CFaceWin>();
    }
    return m_faceWin.get();
}

void CFaceManager::setFaceTarget(QWidget* window) {
    m_faceTarget = window;
}

bool CFaceManager::isFaceTarget(QWidget* window) const {
    // QPointer turns null when the window is destroyed, so a new window at the same address is not
    // taken for the old target. A null window never matches.
    return m_faceTarget && m_faceTarget == window;
}

// Collects the characters from "[" to the next "]" in pending and copies the rest straight to out.
// For "a[x]b", flushName() gets "[x]" with its brackets and either swaps in an image tag or passes
// it on as text. Escaping is done piece by piece so that the tags themselves are spared.
void CFaceManager::textToHtml(QString& text, int width, int height, bool escape) const {
    QString out;
    QString pending;
    bool open = false;
    // A name is cut off at "]" only; a second "[" inside belongs to the name.
    const auto flushName = [&]() {
        CFace face;
        if (pending.endsWith(QLatin1Char(']')) && findFaceByKey(pending, face, kAllPackages)) {
            pending = face.file;
            imageTag(pending, width, height);
        } else if (escape) {
            escapeHtml(pending);
        }
        out += pending;
        pending.clear();
        open = false;
    };
    for (const QChar c : text) {
        if (open || c == QLatin1Char('[')) {
            pending += c;
            open = true;
            if (c == QLatin1Char(']')) {
                flushName();
            }
        } else if (escape) {
            QString one(c);
            escapeHtml(one);
            out += one;
        } else {
            out += c;
        }
    }
    // An unclosed "[abc" at the end is still pending here and would be lost without this flush.
    if (open) {
        flushName();
    }
    text = out;
}

// The tree is walked in document order, and nodes count only while inside is true. The clipboard
// form opens and closes at comments; the editor form opens at body and, having no end marker, runs
// to the end.
bool CFaceManager::htmlToElements(const QString& html, CMsgElementList& out) const {
    // Clipboard HTML marks its fragment with comments; the editor's own HTML
    // starts at its body. Only the marker comment itself counts, so text the
    // user typed (which the editor escapes) never switches the markers.
    const bool clipboard = html.contains(QLatin1String(kClipboardStart));
    const QString startMarker =
        clipboard ? QString::fromLatin1(kClipboardStart) : QStringLiteral("body");
    const QString endMarker = clipboard ? QString::fromLatin1(kClipboardEnd) : QString();

    htmlcxx::HTML::ParserDom parser;
    const tree<htmlcxx::HTML::Node> dom = parser.parseTree(html.toUtf8().toStdString());
    bool inside = false;
    for (auto it = dom.begin(); it != dom.end(); ++it) {
        const bool marker = clipboard ? it->isComment() : it->isTag();
        const QString name = removeWhitespace(QString::fromStdString(it->tagName()));
        if (marker && name == startMarker) {
            inside = true;
        } else if (marker && !endMarker.isEmpty() && name == endMarker) {
            inside = false;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (name.compare(QLatin1String("img"), Qt::CaseInsensitive) == 0) {
            const QString tag = QString::fromStdString(it->text());
            CFace face;
            // The order decides what a picture becomes: face number first, then face picture path,
            // then an ordinary local picture; one that fits none adds nothing.
            if (findFaceByTag(tag, face, kAllPackages)) {
                out.appendFace(face);
            } else {
                const QString source = imageSourceFromTag(tag);
                if (findFaceByFile(source, face, kAllPackages)) {
                    out.appendFace(face);
                } else if (isLocalPicture(source)) {
                    out.appendImage(source);
                }
            }
        }
        if (name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0) {
            out.appendNewline();
        }
        if (!it->isTag() && !it->isComment()) {
            // Text keeps every character typed, emoji and rare characters too.
            QString text = QString::fromStdString(it->text());
            // A lone space or line feed becomes its own element; other nodes of whitespace only
            // are dropped. Entities are decoded after that test, so a node holding just "&nbsp;"
            // is kept and becomes a space.
            if (text == QLatin1String(" ")) {
                out.appendSpace();
            } else if (text == QLatin1String("\n")) {
                out.appendNewline();
            } else if (!removeWhitespace(text).isEmpty()) {
                unescapeHtml(text);
                out.appendText(text);
            }
        }
    }
    return true;
}

int CFaceManager::faceIdFromTag(const QString& tag) {
    const QString lower = tag.toLower();
    const QLatin1String opener("sysface=");
    const int at = lower.indexOf(opener);
    if (at < 0) {
        return -1;
    }
    const int from = at + opener.size();
    int to = from;
    // The value ends at a space, ">" or the end of the string. "sysface=12 " yields 12, while
    // quotes or a slash joined to the digits make toInt() fail and yield -1.
    while (to < lower.size() && lower.at(to) != QLatin1Char(' ') &&
           lower.at(to) != QLatin1Char('>')) {
        ++to;
    }
    bool ok = false;
    const int id = lower.midRef(from, to - from).toInt(&ok, 10);
    return ok ? id : -1;
}

QString CFaceManager::imageSourceFromTag(const QString& tag) {
    const QLatin1String opener("src=\"");
    const int at = tag.indexOf(opener, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return QString();
    }
    const int from = at + opener.size();
    const int to = tag.indexOf(QLatin1Char('"'), from);
    QString source = tag.mid(from, to < 0 ? -1 : to - from);
    // Attribute values come with their entities (a file named a&b.png).
    unescapeHtml(source);
    // Has to come before the drive test, whose pattern knows forward slashes only.
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return source;
    }
    static const QRegularExpression windowsDrive(QStringLiteral("^file:///[a-z]:/"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (windowsDrive.match(source).hasMatch()) {
        return source.mid(8);
    }
    return QUrl(source).toLocalFile();
}

void CFaceManager::escapeHtml(QString& text) {
    for (const auto& entry : kEntities) {
        text.replace(QLatin1String(entry.first), QLatin1String(entry.second), Qt::CaseSensitive);
    }
    // Line breaks are replaced last; earlier, the "<" and ">" of "<br>" would themselves be
    // escaped.
    text.replace(QLatin1String("\n"), QLatin1String("<br>"), Qt::CaseSensitive);
    text.replace(QLatin1String("\r"), QLatin1String("<br>"), Qt::CaseSensitive);
}

// Undoes the entity table only: "<br>" stays, and "&nbsp;" becomes an ordinary space.
void CFaceManager::unescapeHtml(QString& text) {
    for (const auto& entry : kEntities) {
        text.replace(QLatin1String(entry.second), QLatin1String(entry.first), Qt::CaseSensitive);
    }
}
