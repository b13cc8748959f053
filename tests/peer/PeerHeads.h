#pragma once

#include <QImage>
#include <QString>

// The head picture the server serves for a user until an upload replaces it:
// a circle in a colour of the user's own with the first character of the name
// in white, so that every demo user looks different. The character needs the
// toolkit's fonts, which exist only beside a GUI application object; without
// one the circle stays plain.
QImage peerDrawnHead(const QString& userId, const QString& name, int size = 96);
