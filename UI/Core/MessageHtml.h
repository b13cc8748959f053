#pragma once
// Small pieces of rich text for labels and message views: web addresses made
// links, image elements, highlighted text, and text stripped of white space.
#include <QColor>
#include <QString>
#include <QStringList>

// Appends every web address of the text, in order of appearance (an address
// written twice is appended twice). True when at least one was found.
bool findUrls(const QString& text, QStringList& urls);
// <a href="…">url</a>; the href gets "http://" in front when the address
// holds no "http" in any letter case.
QString linkHtml(const QString& url);
// True when the text holds a web address; out then holds the text with every
// address made a link ("&nbsp;" entities kept). When false, out is not for use.
bool linkify(QString text, QString& out);
// Replaces path by <img src="path" width="w" height="h"/>; a size below 1 is
// left out (its blank stays).
void imageTag(QString& path, int width, int height);
// Replaces text by a span with the colour as its background (alpha ignored).
void backgroundSpan(QString& text, const QColor& colour);
// The text without any white space (blanks, tabs, line breaks, the no-break
// and the ideographic space) and without carriage returns.
QString removeWhitespace(QString text);
