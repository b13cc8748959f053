#pragma once
// Waits until every picture the windows asked the loader for came and no
// window asks again (an animation shown asks for its frames once drawn).
#include <QCoreApplication>
#include <QEvent>

#include "Orvel/core/pictures/PictureLoader.h"

inline bool settlePictureLoads() {
    for (int round = 0; round < 20; ++round) {
        if (!waitForPictureLoads(120000)) {
            return false;
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (pendingPictureLoads() == 0) {
            return true;
        }
    }
    return false;
}
