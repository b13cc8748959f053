#pragma once
// Chores around windows: placing them on the screen, fitting pictures into a
// box, testing, opening and copying files, temporary file names and putting a
// picture on the clipboard. GUI thread only.
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "Orvel/core/UnicodeString.h"
#include "TempPath.h"

class QUrl;
class QWidget;

// The available area (the screen less its task bars) of the screen that
// holds the point, else of the screen nearest to it; empty without screens.
QRect availableAreaAt(const QPoint& point);
// The rectangle moved the least to lie inside area. On an axis on which it is
// larger than the area it starts where the area starts, so its title bar and
// top-left corner stay within reach. An empty area moves nothing.
QRect keepInside(const QRect& rect, const QRect& area);
// Every placement of a window beside another window or the cursor ends here:
// the window's top-left corner goes to topLeft and the window is then pulled
// inside the available area of the screen that holds anchor (the point it is
// placed by), so a window never opens partly off that screen. A widget
// inside a window is moved as given.
void moveOnScreen(QWidget* w, const QPoint& topLeft, const QPoint& anchor);
// Centres w on the parent's rectangle on the screen, or without a parent on
// the primary screen's available area, kept on the screen (moveOnScreen).
void moveToCenter(QWidget* w, QWidget* parent);
// Centres w on the given rectangle in screen coordinates, kept on the screen.
void moveToCenter(QWidget* w, const QRect& area);
// Whether the screen point lies on the widget, edges included.
bool isPointInWidget(const QWidget* widget, const QPoint& point);
// Moves the rectangle left by its width when it would leave the primary
// screen on the right, and up by its height when it would leave it at the
// bottom; only the top-left corner of the result is meant.
QRect fitRectToScreen(int x, int y, int width, int height);
// The same against the given screen area, whose right and bottom edges
// count wherever it lies.
QRect fitRectToScreen(int x, int y, int width, int height, const QRect& screen);
// The size scaled into maxWidth × maxHeight keeping its ratio, never larger,
// and one pixel smaller when it already fits. 0 × 0 for empty sizes.
QSize fitSize(int width, int height, int maxWidth, int maxHeight);

bool pathExists(const QString& path);
bool pathExists(const UnicodeString& path);
// A downloaded picture or file that can be shown as there (isPlacedDownload:
// not empty, a picture whose header and end are whole; the transfer walked
// the whole of it before it put it there); otherwise it shows as not loaded
// and a view fetches it again. A few KB read, whatever the file's size.
bool isDownloadReady(const QString& path);
// The same, handing back in pictureSize the size pictureSizeOf gives for a
// ready file, from the one walk of it; empty when it is not ready.
bool isDownloadReady(const QString& path, QSize* pictureSize);
// jpg, jpeg, bmp, png or gif after the file name's last ".", any letter case.
bool hasImageSuffix(const QString& path);
// A valid http or https address with a host (any letter case): the only
// addresses from outside data that are given to the web browser.
bool isWebUrl(const QUrl& url);
// Opens the file with its program, or with folder set its folder.
void openFile(QString path, bool folder);
// Opens the folder that holds the file.
void showInExplorer(const QString& path);
// select: the file's folder; otherwise the file itself.
void openFileOrFolder(const QString& path, bool select);
// Copies through a temporary file in the target's folder that then replaces
// the target, so a failed copy leaves the old target as it was. False when
// the source is missing, when the target exists and overwrite is not set, or
// on any read or write error. A source equal to the target is true at once.
bool copyLocalFile(const QString& source, const QString& target, bool overwrite);
// 36 characters: lower-case hex in groups 8-4-4-4-12, no braces.
QString createUuidString();
// The picture in the file (decoded by content, by the picture loader) as the
// clipboard's image data, once it is decoded; an unreadable file puts an
// empty image there. Of copies asked for quickly one after another, the last
// one lands.
void copyImageToClipboard(const QString& path);
// Metrics of the widget's font in the family its style gives, at normal
// weight; the style's font size is not applied. Binds a style manager to the
// widget, so an unnamed widget gets a name.
QFontMetrics styledFontMetrics(QWidget* widget);
