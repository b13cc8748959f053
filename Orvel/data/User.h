#pragma once
// A person: a member of the organisation, a friend, a partner company's user
// or the logged-in user.
#include <vector>

#include "DataBase.h"
#include "Entrance.h"
#include "Position.h"

class CUser : public CDataBase {
public:
    CUser();
    ~CUser() override;

    // Deep copy: clears this user first, then copies every field and a copy of
    // each company and post.
    void copyFrom(const CBasicData& source) override;
    // Untyped again with id and name emptied, companies and posts deleted; the
    // other fields keep their values.
    void clear() override;

    // id: JSON "userId".
    UnicodeString headImg;   // stamp of the current head image on the server
    UnicodeString headImg2;  // stamp of the head image downloaded into the photo folder
    UnicodeString mobile;
    UnicodeString telephone;
    UnicodeString email;
    UnicodeString signature;
    UnicodeString md5;
    int sex = 0;
    bool isTop = false;
    int topTime = 0;
    UnicodeString qq;
    UnicodeString weiXin;
    UnicodeString idNumber;
    std::vector<CEntrance> entrances;  // JSON "entrance"
    std::vector<CPosition> positions;  // JSON "position"
    bool talk = true;
    bool right = true;
    bool open = true;
    bool group = true;
    UnicodeString room;
};
