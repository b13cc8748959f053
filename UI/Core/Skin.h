#pragma once
// Mix-in of every skinned widget and window: subscribed to the skin manager
// for its own lifetime, and asked to read its colours again on every skin load.
class CSkin {
public:
    CSkin();
    virtual void updateSkin() = 0;

protected:
    // Without subscribing now: the subscriber calls CSkinManager::addSkin
    // itself when it is ready (list rows do so when their widgets are built).
    struct Deferred {};
    explicit CSkin(Deferred) {}
    // Never deleted through this base.
    ~CSkin();
    CSkin(const CSkin&);
    CSkin& operator=(const CSkin&) = default;
};
