#!/usr/bin/env python3
"""Writes a test-server data file with a large organisation, for benchmarks
and for trying the client by hand:

    python3 scripts/gen_large_org.py /tmp/large.json
    build/tests/peer/qiro-peer --data /tmp/large.json

By default one company with 40 departments of 49 sub-departments each
(2,000 departments in all) and 25 users in each of them (50,000 users).
The accounts "demo"/"demo123" and "test"/"test123" are the first two users.
"""
import argparse
import json
import random

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--top", type=int, default=40, help="departments under the company")
    parser.add_argument("--sub", type=int, default=49, help="sub-departments of each")
    parser.add_argument("--users", type=int, default=25, help="users in each department")
    args = parser.parse_args()

    rng = random.Random(20240601)
    corp = "big"
    departments = [{"departmentId": corp, "name": "大型示例集团", "parentId": "", "sn": "0"}]
    leaves = []
    for t in range(args.top):
        top = f"{corp}-{t}"
        departments.append({"departmentId": top, "name": f"事业部{t + 1}", "parentId": corp,
                            "sn": str(t + 1)})
        leaves.append(top)
        for s in range(args.sub):
            sub = f"{top}-{s}"
            departments.append({"departmentId": sub, "name": f"事业部{t + 1}第{s + 1}组",
                                "parentId": top, "sn": str(s + 1)})
            leaves.append(sub)
    users = []
    number = 0
    for department in leaves:
        for _ in range(args.users):
            number += 1
            uid = f"u{number}"
            name = rng.choice(SURNAMES) + "".join(rng.choice(GIVEN)
                                                  for _ in range(rng.randint(1, 2)))
            users.append({"userId": uid, "name": name, "sex": 1 + number % 2,
                          "mobile": f"139{number:08d}", "telephone": "",
                          "email": f"{uid}@big.example", "signature": "", "headImg": "",
                          "qq": "", "weiXin": "", "idNumber": "", "room": "",
                          "posts": [{"departmentId": department, "position": "职员"}]})
    data = {
        "company": {"corpId": corp, "name": "大型示例集团"},
        "departments": departments,
        "users": users,
        "accounts": [{"loginId": "demo", "password": "demo123", "userId": users[0]["userId"]},
                     {"loginId": "test", "password": "test123", "userId": users[1]["userId"]}],
        "friends": [[users[0]["userId"], users[1]["userId"]]],
        "groups": [],
        "messages": [],
    }
    with open(args.output, "w", encoding="utf-8") as out:
        json.dump(data, out, ensure_ascii=False)
    print(f"{args.output}: {len(departments)} departments, {len(users)} users")


if __name__ == "__main__":
    main()
