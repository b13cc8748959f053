#include "ShowMessage.h"

#include "Orvel/data/Message.h"
#include "SessionView.h"

CShowMessage::CShowMessage() = default;
CShowMessage::~CShowMessage() = default;

void CShowMessage::attach(CSessionView* view, const CSession& conversation) {
    m_view = view;
    m_session.copyFrom(conversation);
}

CSessionView* CShowMessage::view() const {
    return m_view;
}

CSessionItem* CShowMessage::showMessage(CMessage*, bool) {
    return nullptr;
}

CSessionTimeItem* CShowMessage::addTimeItem(CMessage*, bool, bool) {
    return nullptr;
}

void CShowMessage::refreshItem(CMessage*) {}

bool CShowMessage::loadMessage(CMessage&, const QString&) {
    return false;
}

bool CShowMessage::deleteItem(CSessionItem*) {
    return false;
}

bool CShowMessage::deleteMessage(const QString&) {
    return false;
}

void CShowMessage::rekeyItem(const QString&, const QString&) {}

void CShowMessage::setSeeMoreState(int) {}

int CShowMessage::seeMoreState() const {
    return 0;
}

void CShowMessage::setLoadMode(int) {}

int CShowMessage::loadMode() const {
    return 0;
}

void CShowMessage::scrollToEnd() {}

void CShowMessage::scrollToTop() {}

QString CShowMessage::sendMessage(CMessage*, int, int, const UnicodeString&, const QString&) {
    return QString();
}

void CShowMessage::onTransferProgress(const UnicodeString&, int) {}

void CShowMessage::onTransferFinished(const UnicodeString&, int) {}

CSessionItem* CShowMessage::addTextItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addImageItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addPositionItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addFileItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addRichLinkItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addShakeItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addWithdrawnItem(CMessage*, bool) { return nullptr; }
CSessionItem* CShowMessage::addUnsupportedItem(CMessage*, bool) { return nullptr; }
void CShowMessage::updateImageItem(CSessionImageItem*, CMessage*) {}
void CShowMessage::updatePositionItem(CSessionImageItem*, CMessage*) {}
void CShowMessage::updateFileItem(CSessionFileItem*, CMessage*) {}
void CShowMessage::fillItem(CSessionRichItem*, CMessage*) {}
void CShowMessage::setSenderHead(CSessionRichItem*, CMessage*) {}
QString CShowMessage::senderId(CMessage*) { return QString(); }
void CShowMessage::applySendState(CSessionRichItem*, CMessage*) {}
