#pragma once
// The user's quick-reply phrases.
#include <QStringList>

#include "DataBase.h"

class CQuickReply : public CDataBase {
public:
    CQuickReply();

    void copyFrom(const CBasicData& source) override;

    UnicodeString md5;   // the server's hash of the list; empty until one was received or read
    QStringList values;  // the phrases in order
};
