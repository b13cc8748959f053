#pragma once
// The shape of the large organisation the benchmarks use: one root with 40
// departments, each with 49 sub-departments; 25 users in each of the 40 and
// in each of the 1,960 sub-departments.
namespace largeorg {

constexpr int kTopDepartments = 40;
constexpr int kSubDepartments = 49;
constexpr int kUsersPerDepartment = 25;
constexpr int kDepartments = kTopDepartments + kTopDepartments * kSubDepartments;  // 2,000
constexpr int kUsers = kDepartments * kUsersPerDepartment;                         // 50,000
// The address-book benchmark's variant of the same size: the first
// sub-department holds this many of the users, the other 1,999 departments
// share the rest evenly.
constexpr int kLargeDepartmentUsers = 5000;

}  // namespace largeorg
