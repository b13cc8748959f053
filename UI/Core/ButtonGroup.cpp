/*
 * Keeps the last selected id in a dynamic property and turns button clicks into changes from one
 * id to the next.
 */
#include "ButtonGroup.h"

#include <QVariant>

namespace {
const int kNoId = -9999;
}

CButtonGroup::CButtonGroup(QObject* parent) : QButtonGroup(parent) {
    setSelId(kNoId);
    connect(this, SIGNAL(buttonClicked(int)), this, SLOT(onButtonClicked(int)));
}

int CButtonGroup::selId() const {
    return property("selId").toInt();
}

void CButtonGroup::setSelId(int id) {
    setProperty("selId", id);
}

void CButtonGroup::onButtonClicked(int id) {
    const int previous = selId();
    if (id == previous) {
        return;
    }
    // Stored before the signal, so a slot that reads selId() already sees the new id.
    setSelId(id);
    if (previous != kNoId) {
        emit selectChanged(previous, id);
    }
}
