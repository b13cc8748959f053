#pragma once
// A company a person belongs to, or a partner company: id is the company id
// (JSON "corpId"), name its name.
#include "DataBase.h"

class CEntrance : public CDataBase {
public:
    CEntrance();
};
