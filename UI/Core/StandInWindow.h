#pragma once
// The look shared by the temporary windows that stand in for windows of later
// parts of the client (profile card, settings, ...): a frame
// with the standard title bar and one centred line saying what it is.
#include <QSize>
#include <QString>

class CFrame;
class QLabel;

// Builds the stand-in's children into frame; returns the line's label.
QLabel* buildStandInWindow(CFrame* frame, const QString& title, QSize size);
