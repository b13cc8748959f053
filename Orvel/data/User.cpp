/*
 * Copies and empties a person's record, and registers CUser for DataType::User while the program's
 * statics are initialised. A copy starts from emptied lists, so the appended companies and posts
 * are exactly the source's.
 */
#include "User.h"

namespace {
const bool registered = registerRecordType<CUser>(DataType::User);
}

CUser::CUser() {
    typeCode = DataType::User;
}

CUser::~CUser() = default;

void CUser::copyFrom(const CBasicData& source) {
    // Without this, clear() below would empty the source's lists before they are read.
    if (&source == this)
        return;
    clear();
    CDataBase::copyFrom(source);
    const auto* other = dynamic_cast<const CUser*>(&source);
    // A source of another class leaves both lists empty and the remaining own fields unchanged.
    if (!other)
        return;
    headImg = other->headImg;
    headImg2 = other->headImg2;
    mobile = other->mobile;
    telephone = other->telephone;
    email = other->email;
    signature = other->signature;
    md5 = other->md5;
    sex = other->sex;
    isTop = other->isTop;
    topTime = other->topTime;
    qq = other->qq;
    weiXin = other->weiXin;
    idNumber = other->idNumber;
    talk = other->talk;
    right = other->right;
    open = other->open;
    group = other->group;
    room = other->room;
    for (const CEntrance& entrance : other->entrances) {
        entrances.emplace_back();
        entrances.back().copyFrom(entrance);
    }
    for (const CPosition& position : other->positions) {
        positions.emplace_back();
        positions.back().copyFrom(position);
    }
}

void CUser::clear() {
    CDataBase::clear();
    entrances.clear();
    positions.clear();
}
