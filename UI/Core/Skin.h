#pragma once
// Mix-in of every skinned widget and window: subscribed to the skin manager
// for its own lifetime, and asked to read its colours again on every skin load.
class CSkin {
public:
    CSkin();
    virtual void updateSkin() = 0;

protected:
    // Never deleted through this base.
    ~CSkin();
    CSkin(const CSkin&);
    CSkin& operator=(const CSkin&) = default;
};
