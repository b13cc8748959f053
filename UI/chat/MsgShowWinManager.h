#pragma once
// Placeholder until the chat windows are built: the process-wide registry of
// conversation windows, empty.
#include <QObject>

class CMsgShowWinManager : public QObject {
    Q_OBJECT
public:
    CMsgShowWinManager();
    ~CMsgShowWinManager() override;

    static CMsgShowWinManager* instance();
};
