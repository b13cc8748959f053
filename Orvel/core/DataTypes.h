#pragma once
// Type codes of the records of the data model. A record's `typeCode` names its
// concrete class; containers create and delete records through it.

namespace DataType {
enum : int {
    User = 0,
    Group = 1,
    Entrance = 2,
    Position = 3,
    Department = 4,
    DataList = 5,
    GroupMember = 6,
    Message = 7,
    Session = 8,
    Hello = 9,
    State = 10,
    Photo = 11,
    CloudFile = 12,
    QuickReply = 13,
    App = 14,
    // 15 is not used.
    // A bare CDataBase, or any record after CDataBase::clear.
    Untyped = 16,
};

// Codes 0 to 14 name a concrete record class.
inline bool isConcreteType(int code) {
    return code >= User && code <= App;
}
}  // namespace DataType
