#include "BusStructure.h"

#include "DataManager.h"
#include "Department.h"
#include "JsonMapper.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "UIObserverManager.h"
#include "Utility.h"

const wchar_t* const CBusStructure::kReloadMd5 = L"_0101010101_buffer_md5";

CBusStructure::CBusStructure() = default;

CBusStructure::~CBusStructure() {
    leaveBus();
}

void CBusStructure::requestOrganisation(const std::vector<CEntrance>& companies) {
    if (CDataManager* data = CDataManager::instance()) {
        // Before any request goes out, so every answer finds its top row.
        data->replaceRootDepartments(companies);
    } else {
        writeLog(L"listUser", L"数据管理器不存在，公司未保存");
    }
    for (std::size_t i = 0; i < companies.size(); ++i) {
        requestDepartment(companies[i].id, companies[i].id, i == 0 ? 1 : 0, kReloadMd5);
    }
}

void CBusStructure::requestDepartment(const UnicodeString& corpId,
                                      const UnicodeString& departmentId, int level,
                                      const UnicodeString& md5) {
    QJsonObject data;
    data.insert(QStringLiteral("md5"), toQString(md5));
    data.insert(QStringLiteral("corpId"), toQString(corpId));
    data.insert(QStringLiteral("departmentId"), toQString(departmentId));
    data.insert(QStringLiteral("level"), level);
    sendRequest(AT_listUser, data);
}

bool CBusStructure::onResponse(QJsonObject message) {
    if (actionOf(message) == AT_listUser) {
        onDepartment(message);
    }
    return true;
}

bool CBusStructure::onServerRequest(QJsonObject message) {
    if (actionOf(message) == AT_modDepartment) {
        // Not applied: the next read of the department asks the server for
        // its level again.
        writeLog(L"modDepartment", L"部门变更通知已忽略");
    }
    return true;
}

void CBusStructure::onDepartment(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    // The server answers with the hash we sent when our level is current. A
    // request no longer pending counts as having sent an empty hash.
    if (matchesRequest(answer, QStringLiteral("md5"))) {
        return;
    }
    const QJsonObject json = answer.value(QStringLiteral("data")).toObject();
    CDepartment department;
    parseDepartmentJson(json, department);

    if (CDataManager* data = CDataManager::instance()) {
        if (json.value(QStringLiteral("children")).isArray()) {
            data->replaceDepartmentLevel(department);
        } else if (data->saveDepartment(department)) {
            // Only the row itself: its level (children, links) stays as it was.
            data->organisationTables.setDepartmentMd5(department.id, department.md5);
        }
    }

    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(NT_ORGANIZATION_LOADED, NS_SUCCESS, department.id, UnicodeString(), &department);
    }
}
