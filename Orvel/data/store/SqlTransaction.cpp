/*
 * Pairs a successful begin with one end, tracked by a flag.
 */
#include "SqlTransaction.h"

#include "SqlStore.h"

CSqlTransaction::CSqlTransaction(CSqlStore& store) : m_store(store) {
    m_active = m_store.transaction();
}

CSqlTransaction::~CSqlTransaction() {
    rollback();
}

bool CSqlTransaction::commit() {
    if (!m_active) {
        return false;
    }
    // Cleared even when the commit fails; otherwise the destructor's rollback could end an
    // enclosing level.
    m_active = false;
    return m_store.commit();
}

void CSqlTransaction::rollback() {
    if (m_active) {
        m_active = false;
        m_store.rollback();
    }
}
