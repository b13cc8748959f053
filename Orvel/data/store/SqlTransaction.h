#pragma once
// A transaction of the calling thread that is rolled back unless it is
// committed: several statements that must stand or fall together run between
// its construction and commit(), and any early return leaves the database as
// it was. The store's lock is held from the construction to the end.
class CSqlStore;

class CSqlTransaction {
public:
    explicit CSqlTransaction(CSqlStore& store);
    // Rolls back when neither commit nor rollback ended it.
    ~CSqlTransaction();

    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;

    // Whether it began and has not ended yet.
    bool isActive() const { return m_active; }
    // False when it never began or the commit failed (nothing kept then).
    bool commit();
    void rollback();

private:
    CSqlStore& m_store;
    bool m_active = false;
};
