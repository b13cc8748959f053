#pragma once
// Placeholder until the face table is built: the process-wide face manager.
// The real one loads "://face/default/faces.xml" here.
class CFaceManager {
public:
    CFaceManager();
    ~CFaceManager();

    CFaceManager(const CFaceManager&) = delete;
    CFaceManager& operator=(const CFaceManager&) = delete;

    static CFaceManager* instance();
};
