#pragma once
// What every fuzz target needs: the toolkit's messages (the log's debug copy)
// silenced, so a run spends its time on the inputs.
#include <QtGlobal>

inline void silenceToolkitMessages() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
